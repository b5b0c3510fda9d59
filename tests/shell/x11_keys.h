// Keyboard input through the X server (XTEST), as a user's key presses arrive.
#pragma once

#include <gtk/gtk.h>

namespace casement::testing_x11 {

// Presses and releases Ctrl (+ Shift) + `letter` (a lower-case ASCII letter) on the
// display of `widget`. Does nothing when the display is not an X11 one.
void press_ctrl(GtkWidget* widget, char letter, bool shift = false);

}  // namespace casement::testing_x11
