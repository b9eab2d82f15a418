#include "usecases/ai_run.h"

#include <uuid/uuid.h>

#include <mutex>

namespace tesselog::usecases {
namespace {
std::mutex run_id_mutex;
std::function<std::string(std::string_view)> run_id_source;
}  // namespace

std::string new_run_id(std::string_view prefix) {
  {
    std::lock_guard g(run_id_mutex);
    if (run_id_source) return run_id_source(prefix);
  }
  uuid_t raw;
  uuid_generate_random(raw);
  char out[37];
  uuid_unparse_lower(raw, out);
  return std::string(prefix) + out;
}

void set_run_id_source_for_testing(std::function<std::string(std::string_view prefix)> source) {
  std::lock_guard g(run_id_mutex);
  run_id_source = std::move(source);
}

}  // namespace tesselog::usecases
