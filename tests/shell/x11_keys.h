// Keyboard and mouse input through the X server (XTEST), as a user's key presses arrive.
#pragma once

#include <gtk/gtk.h>

namespace casement::testing_x11 {

// Presses and releases Ctrl (+ Shift) + `letter` (a lower-case ASCII letter) on the
// display of `widget`. Does nothing when the display is not an X11 one.
void press_ctrl(GtkWidget* widget, char letter, bool shift = false);

// Moves the pointer to (`x`, `y`) in `widget`'s own coordinates and presses and releases
// mouse button `button` there (3: the right button). Does nothing when the display is not
// an X11 one or the widget is not laid out in a window.
void click(GtkWidget* widget, double x, double y, unsigned button);

}  // namespace casement::testing_x11
