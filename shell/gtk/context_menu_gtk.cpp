// The web view's right-click menu: the engine builds it, and before it shows, the items
// that would do nothing in this window go (shell/context_menu_policy.h decides which).
#include <vector>

#include "shell/context_menu_policy.h"
#include "shell/gtk/gtk_internal.h"

namespace casement {
namespace {

using context_menu::Item;

// Reduces the engine's many stock actions to the few kinds the policy tells apart; actions that
// share a kind cannot be kept or dropped separately by it.
Item kind_of(WebKitContextMenuItem* item) {
  // Asked first because a separator has no stock action of its own and would otherwise end up as
  // kOther.
  if (webkit_context_menu_item_is_separator(item)) return Item::kSeparator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return Item::kOpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return Item::kOpenInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return Item::kDownload;
    // Copying the image itself shares a kind with copying addresses, so the policy's decision for
    // kCopyLink covers both.
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return Item::kCopyLink;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return Item::kHistory;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return Item::kEditing;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return Item::kSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
      return Item::kMedia;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return Item::kInspectElement;
    // Custom items and stock actions not listed above, including ones a newer engine adds, land
    // here.
    default:
      return Item::kOther;
  }
}

// Removes from `menu`, and from its submenus, what the policy leaves out.
void filter(WebKitContextMenu* menu) {
  // The menu owns the list walked here and removal changes it, so the items are copied out before
  // anything is removed. Both vectors are filled together: index i means the same item in each.
  std::vector<WebKitContextMenuItem*> items;
  std::vector<Item> kinds;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    items.push_back(item);
    kinds.push_back(kind_of(item));
  }
  // Holds indexes into `kinds`. The loop below walks them with a single cursor, so they must be
  // ascending: an index that comes after a larger one would never match and its item would be
  // removed.
  const std::vector<std::size_t> kept = context_menu::kept_items(kinds);
  std::size_t next = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With four items and kept = {0, 2}, items 0 and 2 match and advance `next`; item 1 is removed
    // because kept[1] is 2, and item 3 because `next` has reached the end.
    if (next < kept.size() && kept[next] == i) {
      ++next;
      // Only a kept item's submenu is visited. The parent was judged before this, so it stays even
      // if its submenu ends up empty.
      if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(items[i])) filter(sub);
      continue;
    }
    webkit_context_menu_remove(menu, items[i]);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  // An exception stops the filtering where it stands and its text is dropped; the menu still
  // shows, with whatever had not been removed.
  gtk::guarded([&] { filter(menu); });
  return FALSE;  // the engine shows what is left
}

}  // namespace

namespace gtk {

void install_context_menu(WebKitWebView* view) {
  // The handler needs no user data, since it works only on the menu the signal passes in.
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace gtk
}  // namespace casement
