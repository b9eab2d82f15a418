// A window for tests: records every call and answers from plain fields.
#pragma once

#include <string>
#include <vector>

#include "shell_core/window_api.h"

namespace tesselog::shell::testing {

// Each override logs its name, with any arguments, before it consults fail_with. show,
// request_close and destroy return nothing and always apply their effect.
class FakeWindow : public WindowApi {
 public:
  std::vector<std::string> calls;
  // State that the effects write and the queries read back.
  bool visible = false, maximized = false, on_top = false, destroyed = false;
  PhysicalSize size{2800, 1836};
  PhysicalPosition position{520, 162};
  std::optional<MonitorInfo> monitor;
  Status fail_with;  // when set to an error, every fallible operation fails with it

  // The comma operator records first, then sets the flag.
  void show() override { record("show"), visible = true; }
  void request_close() override { record("request_close"); }
  void destroy() override { record("destroy"), destroyed = true; }
  Status minimize() override { return op("minimize"); }
  Status maximize() override { return op("maximize", [&] { maximized = true; }); }
  Status unmaximize() override { return op("unmaximize", [&] { maximized = false; }); }
  Status toggle_maximize() override { return op("toggle_maximize", [&] { maximized = !maximized; }); }
  Result<bool> is_maximized() override { return value("is_maximized", maximized); }
  Status set_focus() override { return op("set_focus"); }
  Result<bool> is_always_on_top() override { return value("is_always_on_top", on_top); }
  // std::to_string of a bool logs 1 or 0, as in "set_always_on_top 1".
  Status set_always_on_top(bool on) override { return op("set_always_on_top " + std::to_string(on), [&] { on_top = on; }); }
  Result<PhysicalSize> inner_size() override { return value("inner_size", size); }
  Result<PhysicalPosition> outer_position() override { return value("outer_position", position); }
  // set_size and set_position only record; size and position stay unchanged, so the queries keep
  // answering the initial values.
  Status set_size(double w, double h, Unit u) override {
    return op("set_size " + num(w) + "x" + num(h) + (u == Unit::Logical ? " logical" : " physical"));
  }
  Status set_position(double x, double y, Unit u) override {
    return op("set_position " + num(x) + "," + num(y) + (u == Unit::Logical ? " logical" : " physical"));
  }
  Status center() override { return op("center"); }
  Result<std::optional<MonitorInfo>> current_monitor() override { return value("current_monitor", monitor); }
  Status start_dragging() override { return op("start_dragging"); }

 private:
  // Truncates toward zero: 420.9 is logged as 420.
  static std::string num(double d) { return std::to_string(static_cast<long long>(d)); }
  void record(std::string c) { calls.push_back(std::move(c)); }
  // The call is logged even when it then fails; the effect runs only on success.
  template <class F = void (*)()>
  Status op(std::string name, F effect = [] {}) {
    record(std::move(name));
    if (!fail_with) return fail_with;
    effect();
    return {};
  }
  template <class T>
  Result<T> value(std::string name, T v) {
    record(std::move(name));
    // Turns the failing Status into a Result carrying the same error.
    if (!fail_with) return fail(fail_with.error());
    return v;
  }
};

}  // namespace tesselog::shell::testing
