/*
 * Feeds key presses and mouse clicks to a GTK widget's display through the XTEST extension, so
 * they pass through the X server like input from a device. Both functions return without doing
 * anything when the display is not X11. They flush the requests but do not wait for them to be
 * handled, so a caller has to let the main loop run before checking the effect.
 */
#include "tests/shell/x11_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

namespace casement::testing_x11 {

void press_ctrl(GtkWidget* widget, char letter, bool shift) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const KeyCode ctrl = XKeysymToKeycode(x, XK_Control_L);
  const KeyCode shift_key = XKeysymToKeycode(x, XK_Shift_L);
  const KeyCode code = XKeysymToKeycode(x, static_cast<KeySym>(letter));  // Latin-1 keysym
  // Modifiers go down before the letter and up after it, so the letter arrives with them held and
  // none stays pressed.
  XTestFakeKeyEvent(x, ctrl, True, 0);
  if (shift) XTestFakeKeyEvent(x, shift_key, True, 0);
  XTestFakeKeyEvent(x, code, True, 0);
  XTestFakeKeyEvent(x, code, False, 0);
  if (shift) XTestFakeKeyEvent(x, shift_key, False, 0);
  XTestFakeKeyEvent(x, ctrl, False, 0);
  XFlush(x);
}

void click(GtkWidget* widget, double x, double y, unsigned button) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  GtkNative* native = gtk_widget_get_native(widget);
  if (!native) return;
  graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t in_native = point;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &point, &in_native)) return;
  double margin_x = 0, margin_y = 0;
  gtk_native_get_surface_transform(native, &margin_x, &margin_y);
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  const Window surface = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
  int root_x = 0, root_y = 0;
  Window child = 0;
  const int scale = gtk_widget_get_scale_factor(widget);
  // Widget coordinates are logical, X coordinates are device pixels. With a point at 10, a surface
  // offset of 20 and scale 2, x becomes (10 + 20) * 2 = 60 inside the window, which is then
  // translated to the root window.
  XTranslateCoordinates(x_display, surface, DefaultRootWindow(x_display),
                        static_cast<int>((in_native.x + margin_x) * scale),
                        static_cast<int>((in_native.y + margin_y) * scale), &root_x, &root_y,
                        &child);
  // The button events carry no position, so the pointer has to be moved first. Screen -1 means the
  // one the pointer is on.
  XTestFakeMotionEvent(x_display, -1, root_x, root_y, 0);
  XTestFakeButtonEvent(x_display, button, True, 0);
  XTestFakeButtonEvent(x_display, button, False, 0);
  XFlush(x_display);
}

}  // namespace casement::testing_x11
