// Sets TZ for the lifetime of the object and restores the former value after.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tesselog::testing {

class ScopedTz {
 public:
  // A POSIX zone such as "CST-8" (UTC+8) needs no zone database.
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace tesselog::testing
