// When a window shows that its page is loading. Pure and toolkit-free; the GTK side
// (shell/gtk/loading_gtk.cpp) runs the timer and draws the indication.
//
// A main-frame load of an address that loads in the window (the web app's and the identity
// provider's hosts) that has not committed after kShowAfter shows a thin progress bar along
// the top of the web view; the bar goes at the commit or when the load fails. A load that
// commits sooner shows nothing, so fast loads never flicker.
#pragma once

#include <chrono>
#include <string_view>

namespace casement::loading {

inline constexpr std::chrono::milliseconds kShowAfter{500};

// The indication's accessible name.
inline constexpr std::string_view kAccessibleName = "Loading";

}  // namespace casement::loading
