// Menus that pages build at run time: a tree of menus, submenus and items. Every node is
// a resource in the application's resource table, so the page holds it by id ("rid") and
// closes it with the resources group. Renderers (the GTK menubar and popover, a
// status-area exporter) walk a read-only snapshot, activate items through their node and
// subscribe to changes to redraw what they show.
//
// Toolkit-free. Threads: every member runs on the main thread (the menu commands, the
// renderers and the resource table's close all run there); nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/image.h"
#include "shell/menu.h"
#include "shell/resources.h"

namespace casement {

// What a node is. Menus and submenus hold children; the others are items.
enum class PageMenuKind { kMenu, kSubmenu, kItem, kCheck, kIcon, kPredefined };

// The page-facing kind name: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view page_menu_kind_name(PageMenuKind kind);
std::optional<PageMenuKind> parse_page_menu_kind(std::string_view name);
// Menu and Submenu.
bool is_container(PageMenuKind kind);
// The kinds that take an accelerator: MenuItem, Check and Icon.
bool has_accelerator(PageMenuKind kind);

// Standard actions a page can put in a menu without handling them itself.
enum class PredefinedItem {
  kSeparator,
  kCopy,
  kCut,
  kPaste,
  kSelectAll,
  kUndo,
  kRedo,
  kMinimize,
  kMaximize,
  kFullscreen,
  kHide,
  kHideOthers,
  kShowAll,
  kBringAllToFront,
  kCloseWindow,
  kQuit,
  kAbout,
  kServices,
};

// The page-facing name ("Copy", "CloseWindow", ...) and back.
std::string_view predefined_item_name(PredefinedItem item);
std::optional<PredefinedItem> parse_predefined_item(std::string_view name);
// The text shown when the page gives none ("About <app name>", "Copy", ...); "" for a
// separator.
std::string predefined_item_text(PredefinedItem item, std::string_view app_name);
// Whether the item has a meaning on Linux. Those without one (HideOthers, Services) are
// left out of what is shown, like a separator that would end up doubled.
bool predefined_item_supported_on_linux(PredefinedItem item);
// The default menu's role that stands for a predefined item (Maximize: kZoom, Fullscreen:
// kToggleFullScreen, the others of the same name); MenuRole::kNone for Separator, ShowAll
// and BringAllToFront.
MenuRole predefined_item_role(PredefinedItem item);
// The predefined item that stands for a role of the default menu; nullopt for kNone.
std::optional<PredefinedItem> predefined_item_for_role(MenuRole role);

// A keyboard shortcut as a page writes it: modifiers and one key joined by "+", e.g.
// "CmdOrCtrl+Shift+N", "Alt+F4", "F5". Modifiers (any case): CmdOrCtrl,
// CommandOrControl, Ctrl, Control, Cmd, Command, Super, Meta, Alt, Option, AltGr, Shift.
// The primary modifier (CmdOrCtrl) is Ctrl on Linux; Cmd/Command/Super/Meta are Super.
struct PageAccelerator {
  std::string text;  // as the page wrote it
  bool control = false;
  bool super = false;
  bool alt = false;
  bool shift = false;
  std::string key;  // the GDK key name: "n", "5", "F5", "Page_Up", "plus", ...

  // Fails with a text naming the accelerator and what is wrong in it.
  static cuspira::Result<PageAccelerator> parse(std::string_view text);
  // GTK accelerator syntax, e.g. "<Control><Shift>n".
  std::string gtk() const;
  bool operator==(const PageAccelerator&) const = default;
};

// What changed on a node (or, for listeners of an ancestor, somewhere below it).
enum class PageMenuChange { kStructure, kText, kEnabled, kChecked, kAccelerator, kIcon, kClosed };

class PageMenuNode;

// A read-only copy of a node and everything below it, taken at one moment.
struct PageMenuSnapshot {
  std::weak_ptr<PageMenuNode> node;  // to activate the item later; may have expired
  ResourceId rid = 0;
  PageMenuKind kind = PageMenuKind::kItem;
  std::string id;
  std::string text;  // as stored; "&" marks a mnemonic, "&&" a literal "&"
  bool enabled = true;
  bool checked = false;  // Check items only
  std::optional<PageAccelerator> accelerator;
  std::shared_ptr<const Image> icon;         // Icon items only, may be null
  std::optional<PredefinedItem> predefined;  // Predefined items only
  std::vector<PageMenuSnapshot> children;    // Menu and Submenu only
};

// One menu, submenu or item. Created with `create` and kept by the resource table and by
// every menu that holds it; an item may sit in several menus at once. The tree never has
// a cycle: the operations that add children refuse to make one.
class PageMenuNode : public Resource, public std::enable_shared_from_this<PageMenuNode> {
 public:
  struct Options {
    std::string id;  // "" gives a generated id, unique within the run
    std::string text;
    bool enabled = true;
    bool checked = false;  // Check
    std::optional<PageAccelerator> accelerator;
    std::shared_ptr<const Image> icon;                       // Icon
    PredefinedItem predefined = PredefinedItem::kSeparator;  // Predefined
  };
  // Called when an enabled item is activated (after a Check item toggled itself).
  using ActivateHandler = std::function<void(PageMenuNode& item)>;
  // Called on the node that changed and on every menu above it. `changed` is the node
  // whose own state changed (for kStructure, the menu whose children changed).
  using ChangeListener = std::function<void(const PageMenuNode& changed, PageMenuChange what)>;
  // Called once when the node's resource is closed, after it left every menu.
  using CloseHook = std::function<void(PageMenuNode& node)>;

  static std::shared_ptr<PageMenuNode> create(PageMenuKind kind, Options options);
  ~PageMenuNode() override;

  // Resource: the kind name ("Menu", "Check", ...).
  std::string kind() const override;
  // Leaves every menu that holds it, drops its activate handler (and what that handler
  // owns, such as a page channel), notifies kClosed and calls the close hook.
  void on_close() override;

  PageMenuKind menu_kind() const { return kind_; }
  // The resource id the page holds; set once by whoever adds the node to the table.
  ResourceId rid() const { return rid_; }
  void set_rid(ResourceId rid) { rid_ = rid; }
  const std::string& id() const { return id_; }
  bool closed() const { return closed_; }

  // Item state. Reading or changing a property a kind lacks fails with a text naming the
  // resource and its kind: Menu has no text or enabled state; checked belongs to Check;
  // the accelerator to MenuItem, Check and Icon; the icon to Icon.
  cuspira::Result<std::string> text() const;
  cuspira::Status set_text(std::string text);
  cuspira::Result<bool> enabled() const;
  cuspira::Status set_enabled(bool enabled);
  cuspira::Result<bool> checked() const;
  cuspira::Status set_checked(bool checked);
  cuspira::Result<std::optional<PageAccelerator>> accelerator() const;
  cuspira::Status set_accelerator(std::optional<PageAccelerator> accelerator);
  cuspira::Result<std::shared_ptr<const Image>> icon() const;
  cuspira::Status set_icon(std::shared_ptr<const Image> icon);
  std::optional<PredefinedItem> predefined() const;

  // Children of a Menu or Submenu (empty for items).
  const std::vector<std::shared_ptr<PageMenuNode>>& children() const { return children_; }
  // The menus that currently hold this node.
  std::vector<std::shared_ptr<PageMenuNode>> parents() const;

  // Tree operations on a Menu or Submenu. They fail, changing nothing, when this node is
  // an item, a position is beyond the end, an item is this node or would contain it (a
  // cycle), an item is a Menu (only submenus nest), or an item was closed.
  cuspira::Status append(const std::vector<std::shared_ptr<PageMenuNode>>& items);
  cuspira::Status prepend(const std::vector<std::shared_ptr<PageMenuNode>>& items);
  cuspira::Status insert(const std::vector<std::shared_ptr<PageMenuNode>>& items,
                         std::size_t position);
  // Removes the first occurrence of `item`; fails when it is not a child.
  cuspira::Status remove(const PageMenuNode& item);
  // Removes and returns the child at `position`; nullptr when there is none.
  cuspira::Result<std::shared_ptr<PageMenuNode>> remove_at(std::size_t position);
  // The first node below this one (depth-first, in order) whose id is `id`, or nullptr.
  std::shared_ptr<PageMenuNode> find(std::string_view id) const;
  // Whether `node` is this node or somewhere below it.
  bool contains(const PageMenuNode& node) const;

  // Activates an item as a click would: nothing for a disabled or closed node or a
  // container (returns false); a Check item flips its checked state first; then the
  // activate handler runs. Returns true when it ran.
  bool activate();
  // Set by the menu commands (the handler) and the platform view (the close hook); other
  // readers of the tree watch for kClosed through `subscribe` instead.
  void set_activate_handler(ActivateHandler handler);
  void set_close_hook(CloseHook hook);

  // Change subscription; the id unsubscribes. Listeners may read the tree but must not
  // subscribe or unsubscribe from inside a notification of the same node.
  std::uint64_t subscribe(ChangeListener listener);
  void unsubscribe(std::uint64_t subscription);

  PageMenuSnapshot snapshot() const;

 private:
  PageMenuNode(PageMenuKind kind, Options options);
  cuspira::Status check_insertable(const std::vector<std::shared_ptr<PageMenuNode>>& items) const;
  cuspira::Status require(bool has_property, std::string_view property) const;
  void notify(const PageMenuNode& changed, PageMenuChange what);
  void notify_up(const PageMenuNode& changed, PageMenuChange what,
                 std::vector<const PageMenuNode*>& seen);
  void detach_child(const PageMenuNode& child);

  PageMenuKind kind_;
  ResourceId rid_ = 0;
  std::string id_;
  Options state_;
  bool closed_ = false;
  std::vector<std::shared_ptr<PageMenuNode>> children_;
  std::vector<std::weak_ptr<PageMenuNode>> parents_;  // one entry per occurrence
  ActivateHandler on_activate_;
  CloseHook on_closed_;
  std::map<std::uint64_t, ChangeListener> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace casement
