// WindowApi on a GtkWindow (X11 first; see the notes on Wayland in the .cpp).
#pragma once

#include <gtk/gtk.h>

#include "shell_core/window_api.h"

namespace tesselog::shell {

class GtkWindowApi : public WindowApi {
 public:
  explicit GtkWindowApi(GtkWindow* window) : window_(window) {}

  // The window is gone; every later call fails or does nothing.
  void forget() { window_ = nullptr; }
  // Fed by the window's signals: GTK3 has no getter for "keep above".
  void on_state(GdkWindowState state) { above_ = state & GDK_WINDOW_STATE_ABOVE; }
  // The last button press on the page, which start_dragging continues.
  void on_button_press(const GdkEventButton& ev);

  void show() override;
  void request_close() override;
  void destroy() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Result<bool> is_maximized() override;
  Status set_focus() override;
  Result<bool> is_always_on_top() override;
  Status set_always_on_top(bool on) override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override;
  Status set_size(double width, double height, Unit unit) override;
  Status set_position(double x, double y, Unit unit) override;
  Status center() override;
  Result<std::optional<MonitorInfo>> current_monitor() override;
  Status start_dragging() override;

 private:
  Status alive() const;
  int scale() const;

  GtkWindow* window_;
  bool above_ = false;
  bool have_press_ = false;
  guint press_button_ = 0;
  gint press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
};

}  // namespace tesselog::shell
