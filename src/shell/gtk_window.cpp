/*
 * Implements WindowApi on a GtkWindow, converting between GTK's logical pixels and physical pixels
 * by the widget's scale factor. Every command and query first checks alive(), which fails with
 * Unavailable once forget() has cleared the window. The program's signal handlers feed what GTK3
 * cannot be asked for afterwards: the keep-above state, the last button press and configure
 * events. set_size records a pending size that on_configure drops once the window's size changes,
 * so center() can meanwhile centre the requested size.
 */
#include "shell/gtk_window.h"

#include <cmath>

// GTK3 on Wayland cannot read or set a toplevel's position, and compositors may
// ignore keep-above; start-up prefers the X11 backend (XWayland) for that reason.

namespace tesselog::shell {

Status GtkWindowApi::alive() const {
  if (!window_) return fail(ErrorCode::Unavailable, "the window is gone");
  return {};
}

// Never below 1, so the divisions in set_size and set_position cannot divide by zero; a forgotten
// window counts as scale 1.
int GtkWindowApi::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1; }

// The press is kept until the next one replaces it and is never cleared, so start_dragging can
// reuse an older press.
void GtkWindowApi::on_button_press(const GdkEventButton& ev) {
  have_press_ = true;
  press_button_ = ev.button;
  press_x_ = static_cast<gint>(ev.x_root);
  press_y_ = static_cast<gint>(ev.y_root);
  press_time_ = ev.time;
}

void GtkWindowApi::show() {
  if (window_) gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkWindowApi::request_close() {
  if (window_) gtk_window_close(window_);  // the same path as the system's close button
}

void GtkWindowApi::destroy() {
  if (!window_) return;
  // Not inside the page's own callback: the web view lives in this window.
  GtkWidget* w = GTK_WIDGET(window_);
  // The extra reference keeps the widget alive until the idle callback runs; the callback destroys
  // the widget and then drops that reference.
  g_idle_add(
      [](gpointer p) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(p));
        g_object_unref(p);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(w));
}

Status GtkWindowApi::minimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_iconify(window_);
  return {};
}

Status GtkWindowApi::maximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_maximize(window_);
  return {};
}

Status GtkWindowApi::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_unmaximize(window_);
  return {};
}

Status GtkWindowApi::toggle_maximize() {
  if (auto ok = alive(); !ok) return ok;
  // Chooses the direction from GTK's current maximized flag, so two quick calls may both see the
  // same state.
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
  return {};
}

Result<bool> GtkWindowApi::is_maximized() {
  if (auto ok = alive(); !ok) return fail(ok.error());
  return static_cast<bool>(gtk_window_is_maximized(window_));
}

Status GtkWindowApi::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_present(window_);
  return {};
}

Result<bool> GtkWindowApi::is_always_on_top() {
  if (auto ok = alive(); !ok) return fail(ok.error());
  // Cached value, set both by set_always_on_top and by on_state from the window's state events.
  return above_;
}

Status GtkWindowApi::set_always_on_top(bool on) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_set_keep_above(window_, on);
  above_ = on;  // the state event confirms it later where the window manager agrees
  return {};
}

Result<PhysicalSize> GtkWindowApi::inner_size() {
  if (auto ok = alive(); !ok) return fail(ok.error());
  gint w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  // GTK answers logical pixels: 800x600 at scale 2 gives 1600x1200.
  return PhysicalSize{w * scale(), h * scale()};
}

Result<PhysicalPosition> GtkWindowApi::outer_position() {
  if (auto ok = alive(); !ok) return fail(ok.error());
  gint x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return PhysicalPosition{x * scale(), y * scale()};
}

Status GtkWindowApi::set_size(double width, double height, Unit unit) {
  if (auto ok = alive(); !ok) return ok;
  // Physical values are divided by the scale and logical ones are used as they are; at scale 2 a
  // physical width of 1601 becomes 800.5, which rounds to 801, and each side is clamped to at
  // least 1.
  const double f = unit == Unit::Physical ? 1.0 / scale() : 1.0;
  const gint w = std::max(1, static_cast<int>(std::lround(width * f)));
  const gint h = std::max(1, static_cast<int>(std::lround(height * f)));
  gint now_w = 0, now_h = 0;
  gtk_window_get_size(window_, &now_w, &now_h);
  // An unchanged size brings no configure event that could clear the record, so none is kept;
  // otherwise both the asked-for and the current size are stored for on_configure to compare.
  if (w == now_w && h == now_h) pending_size_.reset();
  else pending_size_ = PendingSize{w, h, now_w, now_h};
  gtk_window_resize(window_, w, h);
  return {};
}

void GtkWindowApi::on_configure() {
  if (!window_ || !pending_size_) return;
  gint w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  // Any new size answers the request, also one the window manager chose instead.
  if (w != pending_size_->from_width || h != pending_size_->from_height) pending_size_.reset();
}

Status GtkWindowApi::set_position(double x, double y, Unit unit) {
  if (auto ok = alive(); !ok) return ok;
  const double f = unit == Unit::Physical ? 1.0 / scale() : 1.0;
  // Rounded the same way as set_size but not clamped, so negative coordinates pass through to GTK.
  gtk_window_move(window_, static_cast<int>(std::lround(x * f)), static_cast<int>(std::lround(y * f)));
  return {};
}

Status GtkWindowApi::center() {
  if (auto ok = alive(); !ok) return ok;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // Prefers the monitor holding the realized window, then the primary monitor, then the display's
  // first monitor.
  GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return fail(ErrorCode::NotFound, "no monitor");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gint w = 0, h = 0;
  if (pending_size_) {
    // Centre the size that was asked for, not the one the window still has.
    w = pending_size_->width;
    h = pending_size_->height;
  } else {
    gtk_window_get_size(window_, &w, &h);
  }
  // Integer halving: for a work area at x 0 that is 1920 wide and a window 800 wide, x is 560; a
  // window larger than the area gets an offset before the area's origin.
  gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  return {};
}

Result<std::optional<MonitorInfo>> GtkWindowApi::current_monitor() {
  if (auto ok = alive(); !ok) return fail(ok.error());
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // A window not yet realized has no monitor; this answers an empty optional rather than an error.
  if (!gw) return std::optional<MonitorInfo>();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gw);
  if (!monitor) return std::optional<MonitorInfo>();
  // Uses the monitor's own scale factor, not the widget's, for its geometry and work area.
  const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geo, area;
  gdk_monitor_get_geometry(monitor, &geo);
  gdk_monitor_get_workarea(monitor, &area);
  MonitorInfo m;
  // The name is left as it was when GDK reports no model.
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  m.scale_factor = s;
  m.position = {geo.x * s, geo.y * s};
  m.size = {geo.width * s, geo.height * s};
  m.work_position = {area.x * s, area.y * s};
  m.work_size = {area.width * s, area.height * s};
  return std::optional<MonitorInfo>(m);
}

Status GtkWindowApi::start_dragging() {
  if (auto ok = alive(); !ok) return ok;
  // Dragging continues an earlier press: its button, root coordinates and timestamp are handed to
  // the window manager.
  if (!have_press_) return fail(ErrorCode::InvalidArgument, "no pointer press to drag with");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_button_), press_x_, press_y_, press_time_);
  return {};
}

}  // namespace tesselog::shell
