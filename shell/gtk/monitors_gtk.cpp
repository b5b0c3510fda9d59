// Where windows, monitors and the pointer are on the screen, on GTK 4. GDK reports
// monitors in logical pixels on every display; a window's place on the screen and the
// pointer are known only on X11, where they are read from the X server (device pixels).
// Wayland never tells a client where its window or the pointer is.
#include <string>
#include <vector>

#include "shell/gtk/gtk_internal.h"

// Xlib defines `Status` as a macro, which would rewrite cuspira::Status below.
#include <gdk/x11/gdkx.h>
#undef Status

namespace casement {
namespace {

constexpr const char* kNoWindowPosition =
    "the window's position on the screen is not available: the display server (Wayland) "
    "does not tell applications where their windows are";
constexpr const char* kNoCursorPosition =
    "the cursor position is not available: the display server (Wayland) does not tell "
    "applications where the pointer is outside their windows";

geometry::MonitorInfo monitor_info(GdkMonitor* monitor) {
  geometry::MonitorInfo info;
  const char* connector = gdk_monitor_get_connector(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  if (connector && *connector) {
    info.name = connector;
  } else if (model && *model) {
    info.name = model;
  }
  GdkRectangle bounds{};
  gdk_monitor_get_geometry(monitor, &bounds);
  info.bounds = {{bounds.x, bounds.y}, {bounds.width, bounds.height}};
  info.work_area = info.bounds;
  if (GDK_IS_X11_MONITOR(monitor)) {
    GdkRectangle work{};
    gdk_x11_monitor_get_workarea(monitor, &work);
    info.work_area = {{work.x, work.y}, {work.width, work.height}};
  }
  info.scale_factor = gdk_monitor_get_scale_factor(monitor);
  return info;
}

// The X11 window of a GTK window, or 0 when it is not on X11 or not realized yet.
::Window x11_window(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
  return gdk_x11_surface_get_xid(surface);
}

Display* x11_display(GtkWindow* window) {
  return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
}

// The window manager's frame around `client`: its ancestor just below the root window
// (the client itself when nothing reparented it).
::Window x11_frame(Display* display, ::Window client) {
  ::Window current = client;
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &count)) return current;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return current;
    current = parent;
  }
}

struct X11Geometry {
  geometry::Position position;  // on the root window
  geometry::Extent size;
};

// The position on the root window and the size of `xid`, or nullopt when the server
// does not answer (the window is going away).
std::optional<X11Geometry> x11_geometry(Display* display, ::Window xid) {
  ::Window root = 0, child = 0;
  int x = 0, y = 0, root_x = 0, root_y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, xid, &root, &x, &y, &width, &height, &border, &depth)) {
    return std::nullopt;
  }
  if (!XTranslateCoordinates(display, xid, root, 0, 0, &root_x, &root_y, &child)) {
    return std::nullopt;
  }
  return X11Geometry{{root_x, root_y}, {static_cast<int>(width), static_cast<int>(height)}};
}

cuspira::Result<X11Geometry> frame_geometry(GtkWindow* window, bool frame) {
  const ::Window xid = x11_window(window);
  if (!xid) return cuspira::Error{kNoWindowPosition};
  Display* display = x11_display(window);
  auto geometry = x11_geometry(display, frame ? x11_frame(display, xid) : xid);
  if (!geometry) return cuspira::Error{"the window's geometry could not be read"};
  return *geometry;
}

}  // namespace

cuspira::Result<geometry::Position> Window::inner_position() const {
  if (!impl_->window) return gtk::window_closed();
  CUSPIRA_TRY(client, frame_geometry(impl_->window, false));
  CUSPIRA_TRY(offset, webview_position());
  return geometry::Position{client->position.x + offset->x, client->position.y + offset->y};
}

cuspira::Result<geometry::Position> Window::outer_position() const {
  if (!impl_->window) return gtk::window_closed();
  CUSPIRA_TRY(frame, frame_geometry(impl_->window, true));
  return frame->position;
}

cuspira::Result<geometry::Extent> Window::outer_size() const {
  if (!impl_->window) return gtk::window_closed();
  if (x11_window(impl_->window)) {
    CUSPIRA_TRY(frame, frame_geometry(impl_->window, true));
    return frame->size;
  }
  // Elsewhere the window's own surface is all that is known (decorations included when
  // the toolkit draws them).
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(impl_->window));
  if (!surface) return cuspira::Error{"the window is not shown yet"};
  return geometry::to_physical(
      geometry::Extent{gdk_surface_get_width(surface), gdk_surface_get_height(surface)},
      gdk_surface_get_scale_factor(surface));
}

cuspira::Result<std::optional<geometry::MonitorInfo>> Window::current_monitor() const {
  if (!impl_->window) return gtk::window_closed();
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(impl_->window));
  if (!surface) return std::optional<geometry::MonitorInfo>{};
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
  if (!monitor) return std::optional<geometry::MonitorInfo>{};
  return std::optional(monitor_info(monitor));
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : impl_->windows) {
    if (window->is_open()) labels.push_back(label);
  }
  return labels;
}

std::vector<geometry::MonitorInfo> App::monitors() const {
  std::vector<geometry::MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GListModel* list = gdk_display_get_monitors(display);  // owned by the display
  const guint count = g_list_model_get_n_items(list);
  for (guint i = 0; i < count; ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(monitor_info(monitor));
    g_object_unref(monitor);
  }
  return out;
}

std::optional<geometry::MonitorInfo> App::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GdkMonitor* monitor = gdk_x11_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  return monitor_info(monitor);
}

cuspira::Result<geometry::Position> App::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return cuspira::Error{kNoCursorPosition};
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &root_x, &root_y, &x, &y,
                     &mask)) {
    return cuspira::Error{"the cursor is on another screen of the display"};
  }
  return geometry::Position{root_x, root_y};
}

}  // namespace casement
