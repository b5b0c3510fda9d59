// Which of the engine's stock items a web view's right-click menu keeps. Pure decision
// code, no toolkit: the GTK side (shell/gtk/context_menu_gtk.cpp) names each item of the
// engine's menu with a kind below and removes what `kept_items` leaves out.
//
// The window is the only window the program shows and it saves no files, so items that
// open something in a new window or download a link's, image's or media element's target
// would do nothing (or fetch a file nobody sees); they go. Everything else stays: open
// link (which goes through the navigation policy like a click), copying, editing,
// spelling, history and reload, media controls and Inspect Element.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace casement::context_menu {

enum class Item {
  kSeparator,
  kOpenLink,         // in this window, through the navigation policy
  kOpenInNewWindow,  // a link, image, frame, video or audio in a window of its own
  kDownload,         // a link's, image's, video's or audio's target saved to disk
  kCopyLink,         // a link's, image's or media element's address, or an image
  kHistory,          // back, forward, stop, reload
  kEditing,          // copy, cut, paste, delete, select all, emoji, input methods, fonts
  kSpelling,         // guesses, "no guesses", ignore, learn
  kMedia,            // play, pause, mute, controls, loop, full screen
  kInspectElement,
  kOther,  // an item the engine adds that is none of the above; it stays
};

// Whether an item of that kind stays in the menu (separators aside). Pure.
bool keeps(Item item);

// The positions of the items of `menu` that stay, in order: every item `keeps`, and the
// separators between two groups of kept items (never one at the start or the end, never
// two in a row). Pure.
std::vector<std::size_t> kept_items(std::span<const Item> menu);

}  // namespace casement::context_menu
