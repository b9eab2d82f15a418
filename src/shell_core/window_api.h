// What the shell's logic needs of the window "main". The GTK program implements it
// on a GtkWindow; tests use a fake, so none of the logic needs a display. A
// WebView2 backend would implement the same interface on Windows.
#pragma once

#include <optional>
#include <string>

#include "util/result.h"

namespace tesselog::shell {

enum class Unit { Logical, Physical };

struct PhysicalSize {
  int width = 0;
  int height = 0;
};
struct PhysicalPosition {
  int x = 0;
  int y = 0;
};
struct MonitorInfo {
  std::optional<std::string> name;
  double scale_factor = 1;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
};

class WindowApi {
 public:
  virtual ~WindowApi() = default;

  // Lifecycle.
  virtual void show() = 0;
  // A close request, as if the system asked: it goes through the close hook.
  virtual void request_close() = 0;
  // Closes at once, without a close request.
  virtual void destroy() = 0;

  // The operations the page calls.
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Status set_focus() = 0;
  virtual Result<bool> is_always_on_top() = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  // Sets the client area.
  virtual Status set_size(double width, double height, Unit unit) = 0;
  virtual Status set_position(double x, double y, Unit unit) = 0;
  virtual Status center() = 0;
  virtual Result<std::optional<MonitorInfo>> current_monitor() = 0;
  // Moves the window with the pointer from the last button press on the page.
  virtual Status start_dragging() = 0;
};

}  // namespace tesselog::shell
