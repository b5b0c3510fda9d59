// The platform side of page menus (shell/page_menu.h): makes items activatable by the
// desktop, shows menus as the application's or a window's menubar and as popups, keeps
// what is shown up to date, and carries out predefined items. Toolkit-neutral; the GTK
// backend implements it in shell/gtk/page_menu_gtk.cpp.
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "shell/page_menu.h"

namespace casement {

// A point in logical pixels relative to the top-left corner of a window's content.
struct PagePoint {
  double x = 0;
  double y = 0;
};

class PageMenuView {
 public:
  virtual ~PageMenuView() = default;

  // Takes a node the page just created (its rid already set): from now until its resource
  // closes the node is activatable from the desktop (on GTK: the application action
  // `action_name(node)`), and its enabled and checked state are mirrored there. Sets the
  // node's close hook.
  virtual void adopt(const std::shared_ptr<PageMenuNode>& node) = 0;

  // Makes `menu` (a Menu) the application's menubar, or restores the default menu when
  // null. Returns the menu the page had set before, or null.
  virtual std::shared_ptr<PageMenuNode> set_app_menu(std::shared_ptr<PageMenuNode> menu) = 0;
  // Gives `window` its own menubar showing `menu` (a Menu), or takes it away when null.
  // Returns the window's previous page menu, or null.
  virtual cuspira::Result<std::shared_ptr<PageMenuNode>> set_window_menu(
      Window& window, std::shared_ptr<PageMenuNode> menu) = 0;
  // Shows `menu` (a Menu or Submenu) as a popup in `window` at `at`, or at the pointer
  // when it is over the window, else at the centre of the content. Returns once shown.
  virtual cuspira::Status popup(const std::shared_ptr<PageMenuNode>& menu, Window& window,
                                std::optional<PagePoint> at) = 0;

  // Carries out a predefined item on the front window or the application.
  virtual void perform(PredefinedItem item) = 0;

  // The desktop name under which `node` can be activated ("menu-item-<rid>"). Pure.
  static std::string action_name(const PageMenuNode& node) {
    return "menu-item-" + std::to_string(node.rid());
  }
};

// The application's page menu view, created on first use and kept for the application's
// life. Main thread.
PageMenuView& page_menu_view(App& app);

}  // namespace casement
