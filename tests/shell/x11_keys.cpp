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
  XTestFakeKeyEvent(x, ctrl, True, 0);
  if (shift) XTestFakeKeyEvent(x, shift_key, True, 0);
  XTestFakeKeyEvent(x, code, True, 0);
  XTestFakeKeyEvent(x, code, False, 0);
  if (shift) XTestFakeKeyEvent(x, shift_key, False, 0);
  XTestFakeKeyEvent(x, ctrl, False, 0);
  XFlush(x);
}

}  // namespace casement::testing_x11
