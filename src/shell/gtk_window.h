// WindowApi on a GtkWindow (X11 first; see the notes on Wayland in the .cpp).
#pragma once

#include <gtk/gtk.h>

#include <optional>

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
  // Fed by the window's configure events: the window manager's answer to a resize.
  void on_configure();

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

  // The size the window was last asked for, until the window manager answers:
  // gtk_window_get_size gives the size of the last configure event, which right
  // after a resize is still the old one.
  struct PendingSize {
    gint width, height;            // asked for (logical pixels)
    gint from_width, from_height;  // the size when it was asked for
  };
  std::optional<PendingSize> pending_size_;

  GtkWindow* window_;
  bool above_ = false;
  bool have_press_ = false;
  guint press_button_ = 0;
  gint press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
};

}  // namespace tesselog::shell
