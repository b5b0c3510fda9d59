// What the window does with an address the engine asks about that the program's URL
// parser rejects. The navigation hook only ever sees parsed addresses, so such an address
// never reaches the allowed-host check: for the web's own schemes a disagreement between
// the engine's parser and ours must not let a page load unchecked, so it is refused.
// Pure and toolkit-free; the GTK backend (shell/gtk/window_gtk.cpp) asks it.
#pragma once

#include <string_view>

namespace casement {

// Whether a navigation to `text`, which the program's URL parser rejected, may proceed.
// False when its scheme, read as the URL Standard reads it (leading and trailing C0
// controls and spaces and every tab and newline ignored, letters in any case), is http,
// https, ws or wss; true for any other text (a scheme the web view handles itself, text
// without a scheme). Any thread.
bool unparsed_address_proceeds(std::string_view text);

}  // namespace casement
