// The application menu as one platform-neutral model. The default menu is built here
// once; each backend renders it natively (shell/gtk/menu_gtk.cpp on Linux) and maps the
// roles to its own system actions. Toolkit-free, so the model is tested without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement {

// What a menu item does. Every role is a standard system action; no item of the
// default menu reaches program code.
enum class MenuRole {
  kNone,
  kAbout,
  kServices,
  kHide,
  kHideOthers,
  kQuit,
  kCloseWindow,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kToggleFullScreen,
  kMinimize,
  kZoom,
};

// A keyboard shortcut as written for the primary platform: `command` is the primary
// modifier (Command on macOS, Ctrl elsewhere); `control` is the macOS Control key, which
// other platforms map to their own spare modifier.
struct Accelerator {
  bool command = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
  std::string key;  // lower-case letter, or a key name such as "F11"
  bool operator==(const Accelerator&) const = default;
};

struct MenuItem {
  enum class Kind { kAction, kSeparator, kSubmenu };
  Kind kind = Kind::kAction;
  std::string text;  // stored text; "&" marks a mnemonic, "&&" is a literal "&"
  MenuRole role = MenuRole::kNone;
  std::optional<Accelerator> accelerator;
  std::string id;  // fixed id of a submenu the system treats specially, else ""
  bool enabled = true;
  std::vector<MenuItem> children;  // items of a submenu
};

// The menu bar: a list of submenus.
struct MenuModel {
  std::vector<MenuItem> submenus;
};

// Builds the shell's default menu for an application called `app_name`. Pure; any
// thread. The result holds every item of the primary platform (the Linux backend leaves
// out what has no meaning there).
MenuModel default_menu(std::string_view app_name);

// The text a user sees: every single "&" removed, "&&" shown as "&".
std::string display_text(std::string_view stored);

// The same text with GTK's mnemonic syntax: "&x" becomes "_x", "&&" becomes "&" and a
// literal "_" is doubled so GTK shows it as written.
std::string gtk_mnemonic_text(std::string_view stored);

// GTK accelerator strings for a shortcut, first the one shown in the menu. Command maps
// to <Control>; the macOS Control modifier maps to <Super>. Toggle Full Screen
// additionally answers to the Linux convention F11 (returned first).
std::vector<std::string> gtk_accelerators(const MenuItem& item);

// Whether a role has a meaning on Linux. Services and Hide Others do not: the Linux
// backend leaves such items out and drops the separators that would end up doubled.
bool role_supported_on_linux(MenuRole role);

// Edit roles (undo, redo, cut, copy, paste, select all). Their shortcuts must reach the
// web page's own key handling, so backends show them in the menu but do not let the menu
// intercept the keys; choosing the item runs the editing command on the focused page.
bool is_edit_role(MenuRole role);

}  // namespace casement
