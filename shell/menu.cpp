/*
 * Builds the default menu as plain data and turns its stored texts and shortcuts into the forms
 * GTK reads. default_menu() assembles the tree from small item builders; the functions after it
 * work on one text, item or role at a time, so a backend can call them while it walks the tree. No
 * state is shared. An "&" in a stored text stays a marker until display_text() or
 * gtk_mnemonic_text() converts it.
 */
#include "shell/menu.h"

#include <string>
#include <utility>

#include "shell/names.h"

namespace casement {
namespace {

MenuItem item(std::string text, MenuRole role, std::optional<Accelerator> accel = std::nullopt) {
  MenuItem m;
  m.text = std::move(text);
  m.role = role;
  m.accelerator = std::move(accel);
  return m;
}

MenuItem separator() {
  MenuItem m;
  m.kind = MenuItem::Kind::kSeparator;
  return m;
}

MenuItem submenu(std::string text, std::vector<MenuItem> children, std::string id = {}) {
  MenuItem m;
  m.kind = MenuItem::Kind::kSubmenu;
  m.text = std::move(text);
  m.children = std::move(children);
  m.id = std::move(id);
  return m;
}

Accelerator cmd(std::string key, bool shift = false, bool alt = false, bool control = false) {
  return Accelerator{
      .command = true, .shift = shift, .alt = alt, .control = control, .key = std::move(key)};
}

// Modifiers go out in a fixed order, whatever the shortcut: Redo, built with cmd("z", true), gives
// "<Shift><Control>z".
std::string gtk_accelerator(const Accelerator& a) {
  std::string out;
  if (a.shift) out += "<Shift>";
  if (a.command) out += "<Control>";
  if (a.alt) out += "<Alt>";
  if (a.control) out += "<Super>";
  return out + a.key;
}

}  // namespace

MenuModel default_menu(std::string_view app_name) {
  const std::string name(app_name);
  // Built in the same order as the shell on the primary platform: Window, Help, the
  // application submenu, File, Edit, View; the bar then lists them in display order.
  MenuItem window =
      submenu("Window",
              {item("&Minimize", MenuRole::kMinimize, cmd("m")), item("Zoom", MenuRole::kZoom),
               separator(), item("C&lose Window", MenuRole::kCloseWindow, cmd("w"))},
              std::string(names::kWindowMenuId));
  // Help has no items of its own, but keeps its fixed id so that the backend can still recognise
  // it.
  MenuItem help = submenu("Help", {}, std::string(names::kHelpMenuId));
  MenuItem app = submenu(name, {item("About " + name, MenuRole::kAbout), separator(),
                                item("Services", MenuRole::kServices), separator(),
                                item("Hide " + name, MenuRole::kHide, cmd("h")),
                                item("Hide Others", MenuRole::kHideOthers, cmd("h", false, true)),
                                separator(), item("Quit " + name, MenuRole::kQuit, cmd("q"))});
  MenuItem file = submenu("File", {item("C&lose Window", MenuRole::kCloseWindow, cmd("w"))});
  MenuItem edit = submenu(
      "Edit",
      {item("Undo", MenuRole::kUndo, cmd("z")), item("Redo", MenuRole::kRedo, cmd("z", true)),
       separator(), item("Cu&t", MenuRole::kCut, cmd("x")),
       item("&Copy", MenuRole::kCopy, cmd("c")), item("&Paste", MenuRole::kPaste, cmd("v")),
       item("Select &All", MenuRole::kSelectAll, cmd("a"))});
  MenuItem view = submenu("View", {item("Toggle Full Screen", MenuRole::kToggleFullScreen,
                                        cmd("f", false, false, true))});
  MenuModel model;
  model.submenus = {std::move(app),  std::move(file),   std::move(edit),
                    std::move(view), std::move(window), std::move(help)};
  return model;
}

std::string display_text(std::string_view stored) {
  std::string out;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '&') {
      out += stored[i];
    } else if (i + 1 < stored.size() && stored[i + 1] == '&') {
      out += '&';
      // Skipping the second "&" keeps it from pairing with a third: "&&&x" gives "&x", not "&&x".
      ++i;
    }
  }
  return out;
}

// Both markers are handled in one pass, so an "_" written for a mnemonic is not doubled
// afterwards: "a_b &Now" gives "a__b _Now".
std::string gtk_mnemonic_text(std::string_view stored) {
  std::string out;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (c == '_') {
      out += "__";
    } else if (c != '&') {
      out += c;
    } else if (i + 1 < stored.size() && stored[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (i + 1 < stored.size()) {
      out += '_';  // a trailing lone "&" marks nothing and is dropped
    }
  }
  return out;
}

std::vector<std::string> gtk_accelerators(const MenuItem& item) {
  std::vector<std::string> out;
  // Added whether or not the item has a shortcut of its own; the default item yields "F11" and
  // then "<Control><Super>f".
  if (item.role == MenuRole::kToggleFullScreen) out.push_back("F11");
  if (item.accelerator) out.push_back(gtk_accelerator(*item.accelerator));
  return out;
}

// Roles are let through unless named here, so kNone, which separators and submenus carry, counts
// as supported.
bool role_supported_on_linux(MenuRole role) {
  return role != MenuRole::kServices && role != MenuRole::kHideOthers;
}

bool is_edit_role(MenuRole role) {
  switch (role) {
    case MenuRole::kUndo:
    case MenuRole::kRedo:
    case MenuRole::kCut:
    case MenuRole::kCopy:
    case MenuRole::kPaste:
    case MenuRole::kSelectAll:
      return true;
    // A role added to the enum counts as no edit role until it is listed above.
    default:
      return false;
  }
}

}  // namespace casement
