/*
 * Holds the menus a page builds, as a graph of PageMenuNode objects, with the name tables and the
 * accelerator parser they rely on. A node owns its children through shared pointers and knows its
 * parents through weak ones, so one item can sit in several menus without an ownership cycle.
 * Setters and structural edits check the node's kind, change its state and then send the change
 * through notify(), which runs the node's listeners and climbs to its ancestors. snapshot() copies
 * a subtree for a reader. Nodes must be owned by a shared_ptr, because many methods call
 * shared_from_this().
 */
#include "shell/page_menu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <utility>

namespace casement {
namespace {

using cuspira::Error;
using cuspira::ok_status;
using cuspira::Result;
using cuspira::Status;

struct KindName {
  PageMenuKind kind;
  std::string_view name;
};

// Read in both directions, by kind and by name, so a kind and its name cannot drift apart. The
// names are matched exactly, including case.
constexpr std::array<KindName, 6> kKinds = {{
    {PageMenuKind::kMenu, "Menu"},
    {PageMenuKind::kSubmenu, "Submenu"},
    {PageMenuKind::kItem, "MenuItem"},
    {PageMenuKind::kCheck, "Check"},
    {PageMenuKind::kIcon, "Icon"},
    {PageMenuKind::kPredefined, "Predefined"},
}};

struct PredefinedName {
  PredefinedItem item;
  std::string_view name;
  std::string_view text;  // shown when the page gives none; "{}" stands for the app name
  bool linux_meaning;
  MenuRole role;  // the default menu's role that stands for it, or kNone
};

// The count must equal the number of rows: a larger one would leave value-initialised rows, whose
// empty name would match an empty string in parse_predefined_item(). A role other than kNone
// stands in one row at most, so the lookup by role has a single answer.
constexpr std::array<PredefinedName, 18> kPredefined = {{
    {PredefinedItem::kSeparator, "Separator", "", true, MenuRole::kNone},
    {PredefinedItem::kCopy, "Copy", "&Copy", true, MenuRole::kCopy},
    {PredefinedItem::kCut, "Cut", "Cu&t", true, MenuRole::kCut},
    {PredefinedItem::kPaste, "Paste", "&Paste", true, MenuRole::kPaste},
    {PredefinedItem::kSelectAll, "SelectAll", "Select &All", true, MenuRole::kSelectAll},
    {PredefinedItem::kUndo, "Undo", "Undo", true, MenuRole::kUndo},
    {PredefinedItem::kRedo, "Redo", "Redo", true, MenuRole::kRedo},
    {PredefinedItem::kMinimize, "Minimize", "&Minimize", true, MenuRole::kMinimize},
    {PredefinedItem::kMaximize, "Maximize", "Maximize", true, MenuRole::kZoom},
    {PredefinedItem::kFullscreen, "Fullscreen", "Toggle Full Screen", true,
     MenuRole::kToggleFullScreen},
    {PredefinedItem::kHide, "Hide", "Hide {}", true, MenuRole::kHide},
    {PredefinedItem::kHideOthers, "HideOthers", "Hide Others", false, MenuRole::kHideOthers},
    {PredefinedItem::kShowAll, "ShowAll", "Show All", true, MenuRole::kNone},
    {PredefinedItem::kBringAllToFront, "BringAllToFront", "Bring All to Front", true,
     MenuRole::kNone},
    {PredefinedItem::kCloseWindow, "CloseWindow", "C&lose Window", true, MenuRole::kCloseWindow},
    {PredefinedItem::kQuit, "Quit", "Quit {}", true, MenuRole::kQuit},
    {PredefinedItem::kAbout, "About", "About {}", true, MenuRole::kAbout},
    {PredefinedItem::kServices, "Services", "Services", false, MenuRole::kServices},
}};

const PredefinedName& predefined_entry(PredefinedItem item) {
  for (const auto& entry : kPredefined) {
    if (entry.item == item) return entry;
  }
  // An item without a row is treated as the first one, the separator, so callers always get a
  // valid reference.
  return kPredefined.front();
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, which a plain char above 127 can have, hence
  // the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct KeyName {
  std::string_view page;  // lower case
  std::string_view gdk;
};

// Several page names may lead to one GDK name, as "esc" and "escape" do. The page side must be
// lower case, because gdk_key() lowers the key before it compares.
constexpr std::array<KeyName, 46> kNamedKeys = {{
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"printscreen", "Print"},
    {"+", "plus"},
    {"-", "minus"},
    {"=", "equal"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {"`", "grave"},
    {"numpad0", "KP_0"},
    {"numpad1", "KP_1"},
    {"numpad2", "KP_2"},
    {"numpad3", "KP_3"},
    {"numpad4", "KP_4"},
    {"numpad5", "KP_5"},
    {"numpad6", "KP_6"},
    {"numpad7", "KP_7"},
    {"numpad8", "KP_8"},
    {"numpad9", "KP_9"},
}};

// The GDK key name for one key of an accelerator, or "".
std::string gdk_key(std::string_view page_key) {
  const std::string key = lower(page_key);
  // Letters and digits are their own GDK names; a letter comes out in lower case, so "A" and "a"
  // give the same key.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return key;
  for (const auto& named : kNamedKeys) {
    if (named.page == key) return std::string(named.gdk);
  }
  // One or two digits after the "f". The length limit also keeps std::stoi far from overflow; a
  // plain "f" was already returned above as a letter.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    const std::string digits = key.substr(1);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int n = std::stoi(digits);
      // Rebuilding the name from the number drops a leading zero: "f05" becomes "F5", while "f0"
      // and "f25" fall through to "".
      if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
  }
  return "";
}

// Sets the modifier flag named `name`; false when it is not a modifier.
bool apply_modifier(PageAccelerator& accel, std::string_view name) {
  // Flags are only ever set, so repeating a modifier changes nothing: "Ctrl+Control+A" equals
  // "Ctrl+A". CmdOrCtrl sets the control flag, while Cmd alone sets super.
  const std::string m = lower(name);
  if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
    accel.control = true;
  } else if (m == "cmd" || m == "command" || m == "super" || m == "meta") {
    accel.super = true;
  } else if (m == "alt" || m == "option" || m == "altgr") {
    accel.alt = true;
  } else if (m == "shift") {
    accel.shift = true;
  } else {
    return false;
  }
  return true;
}

// Splits "A+B+C" on "+", keeping a trailing "+" key ("Ctrl++").
std::vector<std::string> split_parts(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A "+" after some text ends that part. "Ctrl+" therefore leaves an empty last part, which
    // parse() reports as a missing key.
    if (c == '+' && !current.empty()) {
      parts.push_back(current);
      current.clear();
    } else if (c == '+' && i + 1 == text.size()) {
      // A "+" at the very end with nothing collected is the key itself: "Ctrl++" gives "Ctrl" and
      // "+", and a lone "+" gives one part.
      current = "+";
    } else if (c == '+') {
      // An empty part in the middle is kept so that parse() can refuse it: "Ctrl++A" gives "Ctrl",
      // "" and "A".
      parts.push_back("");
    } else if (c != ' ') {
      // Spaces vanish everywhere, so "Ctrl + Page Up" reads as "Ctrl+PageUp".
      current += c;
    }
  }
  // Pushed even when empty, so the result has at least one part and parse() may call back() on it.
  parts.push_back(current);
  return parts;
}

// Shared by all nodes; being atomic, it never hands the same number to two nodes created on
// different threads.
std::atomic<std::uint64_t> next_generated_id{1};

// Drops one occurrence of `parent` from `parents`.
void drop_parent(std::vector<std::weak_ptr<PageMenuNode>>& parents, const PageMenuNode* parent) {
  std::erase_if(parents, [](const auto& weak) { return weak.expired(); });
  // A child added twice to one menu has two entries for it, so taking out one place in the menu
  // must drop one entry and leave the other.
  auto it = std::find_if(parents.begin(), parents.end(),
                         [&](const auto& weak) { return weak.lock().get() == parent; });
  if (it != parents.end()) parents.erase(it);
}

}  // namespace

std::string_view page_menu_kind_name(PageMenuKind kind) {
  for (const auto& entry : kKinds) {
    if (entry.kind == kind) return entry.name;
  }
  return "MenuItem";
}

std::optional<PageMenuKind> parse_page_menu_kind(std::string_view name) {
  for (const auto& entry : kKinds) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

bool is_container(PageMenuKind kind) {
  return kind == PageMenuKind::kMenu || kind == PageMenuKind::kSubmenu;
}

bool has_accelerator(PageMenuKind kind) {
  return kind == PageMenuKind::kItem || kind == PageMenuKind::kCheck || kind == PageMenuKind::kIcon;
}

std::string_view predefined_item_name(PredefinedItem item) { return predefined_entry(item).name; }

std::optional<PredefinedItem> parse_predefined_item(std::string_view name) {
  for (const auto& entry : kPredefined) {
    if (entry.name == name) return entry.item;
  }
  return std::nullopt;
}

std::string predefined_item_text(PredefinedItem item, std::string_view app_name) {
  std::string text(predefined_entry(item).text);
  // Only the first "{}" is replaced: "Quit {}" with "Demo" gives "Quit Demo", and a "{}" inside
  // the name stays as it is.
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, app_name);
  return text;
}

bool predefined_item_supported_on_linux(PredefinedItem item) {
  return predefined_entry(item).linux_meaning;
}

MenuRole predefined_item_role(PredefinedItem item) { return predefined_entry(item).role; }

std::optional<PredefinedItem> predefined_item_for_role(MenuRole role) {
  // Several rows carry kNone; without this check the scan would return the first of them, the
  // separator.
  if (role == MenuRole::kNone) return std::nullopt;
  for (const auto& entry : kPredefined) {
    if (entry.role == role) return entry.item;
  }
  return std::nullopt;
}

// Every part but the last must be a modifier, and the last must be a key. "CmdOrCtrl+Shift+A" ends
// with control and shift set and the key "a", which gtk() writes as "<Control><Shift>a". The text
// is also kept as the page wrote it.
Result<PageAccelerator> PageAccelerator::parse(std::string_view text) {
  const std::string quoted = "invalid accelerator \"" + std::string(text) + "\": ";
  PageAccelerator accel;
  accel.text = std::string(text);
  std::vector<std::string> parts = split_parts(text);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return Error{quoted + "empty part between \"+\" signs"};
    if (!apply_modifier(accel, parts[i])) {
      return Error{quoted + "\"" + parts[i] +
                   "\" is not a modifier (use CmdOrCtrl, Ctrl, Cmd, Super, Alt or Shift)"};
    }
  }
  const std::string& key = parts.back();
  if (key.empty()) return Error{quoted + "no key after the modifiers"};
  // "Ctrl+Shift" ends in a modifier and so has no key. The flag this call sets does not matter, as
  // accel is dropped with the error.
  if (apply_modifier(accel, key)) return Error{quoted + "no key after the modifiers"};
  accel.key = gdk_key(key);
  if (accel.key.empty()) {
    return Error{quoted + "unknown key \"" + key +
                 "\" (use a letter, a digit, F1 to F24, a punctuation character or a key name "
                 "such as Space, Enter, Escape, Tab, Delete, PageUp, ArrowUp)"};
  }
  return accel;
}

std::string PageAccelerator::gtk() const {
  std::string out;
  if (control) out += "<Control>";
  if (shift) out += "<Shift>";
  if (alt) out += "<Alt>";
  if (super) out += "<Super>";
  return out + key;
}

// --- PageMenuNode --------------------------------------------------------------------

std::shared_ptr<PageMenuNode> PageMenuNode::create(PageMenuKind kind, Options options) {
  // The constructor is out of reach for std::make_shared, and the shared_ptr made here is what
  // lets shared_from_this() work later.
  return std::shared_ptr<PageMenuNode>(new PageMenuNode(kind, std::move(options)));
}

PageMenuNode::PageMenuNode(PageMenuKind kind, Options options)
    : kind_(kind), id_(std::move(options.id)), state_(std::move(options)) {
  // A page that names no id gets one such as "menu-item-1".
  if (id_.empty()) id_ = "menu-item-" + std::to_string(next_generated_id++);
  // The id lives in id_ alone; clearing the other copy leaves no second value to go stale.
  state_.id.clear();
}

PageMenuNode::~PageMenuNode() = default;

std::string PageMenuNode::kind() const { return std::string(page_menu_kind_name(kind_)); }

// Takes the node out of its menus, lets go of its children, and tells listeners and the close hook
// last, when the links are already gone. The children are not closed, only released.
void PageMenuNode::on_close() {
  if (closed_) return;
  // Set before any listener runs, so a listener that closes the node again returns at once and one
  // that tries to insert it is refused.
  closed_ = true;
  auto self = shared_from_this();  // keeps the node while it leaves its menus
  // parents() lists each menu once, which is enough because detach_child() removes every place the
  // node has there.
  for (auto& parent : parents()) parent->detach_child(*this);
  parents_.clear();
  // Runs once per place, so a child held twice loses both of its entries for this node.
  for (auto& child : children_) drop_parent(child->parents_, this);
  children_.clear();
  // The handler leaves the member before it is destroyed, so anything its destruction sets off
  // finds on_activate_ already empty.
  ActivateHandler dropped = std::move(on_activate_);
  on_activate_ = nullptr;
  dropped = nullptr;
  std::vector<const PageMenuNode*> seen;
  // With parents_ empty, kClosed reaches this node's own listeners only; the former parents
  // reported kStructure while detaching.
  notify_up(*this, PageMenuChange::kClosed, seen);
  // Moved out before the call, so the hook does not run from a member that it might replace.
  if (CloseHook hook = std::move(on_closed_)) hook(*this);
  on_closed_ = nullptr;
}

Status PageMenuNode::require(bool has_property, std::string_view property) const {
  if (has_property) return ok_status();
  return Error{"resource id " + std::to_string(rid_) + " is a " + kind() + ", which has no " +
               std::string(property)};
}

Result<std::string> PageMenuNode::text() const {
  if (auto ok = require(kind_ != PageMenuKind::kMenu, "text"); !ok) return Error{ok.error()};
  return state_.text;
}

Status PageMenuNode::set_text(std::string text) {
  if (auto ok = require(kind_ != PageMenuKind::kMenu, "text"); !ok) return ok;
  // Setting the same value succeeds without a notification, so listeners are not woken for
  // nothing. The other setters do the same, except set_icon().
  if (state_.text == text) return ok_status();
  state_.text = std::move(text);
  notify(*this, PageMenuChange::kText);
  return ok_status();
}

Result<bool> PageMenuNode::enabled() const {
  if (auto ok = require(kind_ != PageMenuKind::kMenu, "enabled state"); !ok) {
    return Error{ok.error()};
  }
  return state_.enabled;
}

Status PageMenuNode::set_enabled(bool enabled) {
  if (auto ok = require(kind_ != PageMenuKind::kMenu, "enabled state"); !ok) return ok;
  if (state_.enabled == enabled) return ok_status();
  state_.enabled = enabled;
  notify(*this, PageMenuChange::kEnabled);
  return ok_status();
}

Result<bool> PageMenuNode::checked() const {
  if (auto ok = require(kind_ == PageMenuKind::kCheck, "checked state (only Check items have one)");
      !ok) {
    return Error{ok.error()};
  }
  return state_.checked;
}

Status PageMenuNode::set_checked(bool checked) {
  if (auto ok = require(kind_ == PageMenuKind::kCheck, "checked state (only Check items have one)");
      !ok) {
    return ok;
  }
  if (state_.checked == checked) return ok_status();
  state_.checked = checked;
  notify(*this, PageMenuChange::kChecked);
  return ok_status();
}

Result<std::optional<PageAccelerator>> PageMenuNode::accelerator() const {
  if (auto ok = require(has_accelerator(kind_), "accelerator"); !ok) return Error{ok.error()};
  return state_.accelerator;
}

Status PageMenuNode::set_accelerator(std::optional<PageAccelerator> accelerator) {
  if (auto ok = require(has_accelerator(kind_), "accelerator"); !ok) return ok;
  if (state_.accelerator == accelerator) return ok_status();
  state_.accelerator = std::move(accelerator);
  notify(*this, PageMenuChange::kAccelerator);
  return ok_status();
}

Result<std::shared_ptr<const Image>> PageMenuNode::icon() const {
  if (auto ok = require(kind_ == PageMenuKind::kIcon, "icon (only Icon items have one)"); !ok) {
    return Error{ok.error()};
  }
  return state_.icon;
}

Status PageMenuNode::set_icon(std::shared_ptr<const Image> icon) {
  if (auto ok = require(kind_ == PageMenuKind::kIcon, "icon (only Icon items have one)"); !ok) {
    return ok;
  }
  // Not compared with the old icon: passing the same image again still notifies.
  state_.icon = std::move(icon);
  notify(*this, PageMenuChange::kIcon);
  return ok_status();
}

std::optional<PredefinedItem> PageMenuNode::predefined() const {
  if (kind_ != PageMenuKind::kPredefined) return std::nullopt;
  return state_.predefined;
}

std::vector<std::shared_ptr<PageMenuNode>> PageMenuNode::parents() const {
  std::vector<std::shared_ptr<PageMenuNode>> out;
  for (const auto& weak : parents_) {
    auto parent = weak.lock();
    // A menu that holds this node twice has two entries in parents_ but is returned once, in order
    // of first insertion.
    if (parent && std::find(out.begin(), out.end(), parent) == out.end()) out.push_back(parent);
  }
  return out;
}

// Counts the node itself, then searches all levels below. The recursion ends because
// check_insertable() keeps cycles out.
bool PageMenuNode::contains(const PageMenuNode& node) const {
  if (&node == this) return true;
  return std::any_of(children_.begin(), children_.end(),
                     [&](const auto& child) { return child->contains(node); });
}

// Also serves remove() and remove_at(), which pass an empty list just to have the container check
// made.
Status PageMenuNode::check_insertable(
    const std::vector<std::shared_ptr<PageMenuNode>>& items) const {
  if (!is_container(kind_)) {
    return Error{"resource id " + std::to_string(rid_) + " is a " + kind() +
                 ", which holds no items (only Menu and Submenu do)"};
  }
  for (const auto& item : items) {
    const std::string which = "resource id " + std::to_string(item->rid());
    if (item->closed()) return Error{which + " was closed"};
    if (item->kind_ == PageMenuKind::kMenu) {
      return Error{which + " is a Menu, which cannot be an item of another menu (use a Submenu)"};
    }
    // If submenu A holds B, adding A to B is refused, since A already contains B. Without this,
    // contains(), find() and snapshot() would recurse without end.
    if (item->contains(*this)) {
      return Error{item.get() == this ? which + " cannot be added to itself"
                                      : which + " contains resource id " + std::to_string(rid_) +
                                            "; adding it would make a cycle"};
    }
  }
  return ok_status();
}

Status PageMenuNode::append(const std::vector<std::shared_ptr<PageMenuNode>>& items) {
  return insert(items, children_.size());
}

Status PageMenuNode::prepend(const std::vector<std::shared_ptr<PageMenuNode>>& items) {
  return insert(items, 0);
}

Status PageMenuNode::insert(const std::vector<std::shared_ptr<PageMenuNode>>& items,
                            std::size_t position) {
  // All checks come before the first change, so a failed call leaves the menu as it was, even when
  // only one of several items is at fault.
  if (auto ok = check_insertable(items); !ok) return ok;
  if (position > children_.size()) {
    return Error{"position " + std::to_string(position) + " is out of range: resource id " +
                 std::to_string(rid_) + " has " + std::to_string(children_.size()) +
                 " items, so a position from 0 to " + std::to_string(children_.size()) +
                 " is expected"};
  }
  auto self = shared_from_this();
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                   items.end());
  // One entry per place: an item listed twice gets two, matching what drop_parent() later removes.
  for (const auto& item : items) item->parents_.push_back(self);
  if (!items.empty()) notify(*this, PageMenuChange::kStructure);
  return ok_status();
}

// Called by a child that is closing. It removes every place of that child and leaves the child's
// parents_ alone, since the child clears those itself.
void PageMenuNode::detach_child(const PageMenuNode& child) {
  const auto before = children_.size();
  std::erase_if(children_, [&](const auto& c) { return c.get() == &child; });
  if (children_.size() != before) notify(*this, PageMenuChange::kStructure);
}

Status PageMenuNode::remove(const PageMenuNode& item) {
  if (auto ok = check_insertable({}); !ok) return ok;
  // Takes out the first place only; an item that is in the menu twice stays in its second place.
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& c) { return c.get() == &item; });
  if (it == children_.end()) {
    return Error{"resource id " + std::to_string(item.rid()) + " is not an item of resource id " +
                 std::to_string(rid_)};
  }
  // This copy keeps the item alive: the menu may hold the last reference, and drop_parent() still
  // needs the item after the erase.
  auto removed = *it;
  children_.erase(it);
  drop_parent(removed->parents_, this);
  notify(*this, PageMenuChange::kStructure);
  return ok_status();
}

Result<std::shared_ptr<PageMenuNode>> PageMenuNode::remove_at(std::size_t position) {
  if (auto ok = check_insertable({}); !ok) return Error{ok.error()};
  // A position past the end is no error: the result is a success holding a null pointer, which
  // callers must check for.
  if (position >= children_.size()) return std::shared_ptr<PageMenuNode>{};
  auto removed = children_[position];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  drop_parent(removed->parents_, this);
  notify(*this, PageMenuChange::kStructure);
  return removed;
}

// Searches depth first and never tests the node itself. Each child is compared before its own
// subtree, so with duplicate ids the first in menu order wins.
std::shared_ptr<PageMenuNode> PageMenuNode::find(std::string_view id) const {
  for (const auto& child : children_) {
    if (child->id_ == id) return child;
    if (auto found = child->find(id)) return found;
  }
  return nullptr;
}

bool PageMenuNode::activate() {
  // Returns false when nothing was activated. Closed, disabled and container nodes stop here,
  // before any state changes.
  if (closed_ || is_container(kind_) || !state_.enabled) return false;
  if (kind_ == PageMenuKind::kPredefined && state_.predefined == PredefinedItem::kSeparator) {
    return false;
  }
  auto self = shared_from_this();  // the handler may close the node
  if (kind_ == PageMenuKind::kCheck) {
    // Flipped and announced before the handler runs, so the handler already sees the new checked
    // state.
    state_.checked = !state_.checked;
    notify(*this, PageMenuChange::kChecked);
  }
  if (on_activate_) {
    ActivateHandler handler = on_activate_;  // survives the node closing inside it
    handler(*this);
  }
  // True even without a handler, because the activation itself was accepted.
  return true;
}

void PageMenuNode::set_activate_handler(ActivateHandler handler) {
  on_activate_ = std::move(handler);
}

void PageMenuNode::set_close_hook(CloseHook hook) { on_closed_ = std::move(hook); }

std::uint64_t PageMenuNode::subscribe(ChangeListener listener) {
  // Numbers only go up, so a stale subscription number cannot remove a later listener.
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void PageMenuNode::unsubscribe(std::uint64_t subscription) { listeners_.erase(subscription); }

void PageMenuNode::notify(const PageMenuNode& changed, PageMenuChange what) {
  std::vector<const PageMenuNode*> seen;
  notify_up(changed, what, seen);
}

void PageMenuNode::notify_up(const PageMenuNode& changed, PageMenuChange what,
                             std::vector<const PageMenuNode*>& seen) {
  // The list is shared by the whole climb. If a submenu sits in two menus that share a parent,
  // that parent is reached twice but its listeners run once.
  if (std::find(seen.begin(), seen.end(), this) != seen.end()) return;
  seen.push_back(this);
  // A listener may drop the last outside reference to this node; this one keeps it alive until the
  // climb is done.
  auto self = shared_from_this();
  // A copy: a listener may unsubscribe others of this node while it runs.
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners) {
    // Looks at the live map again, so a listener removed by an earlier one is skipped. One added
    // meanwhile is not in the copy and first hears the next change.
    if (listeners_.count(id)) listener(changed, what);
  }
  // The parents are read after the listeners ran, so links that a listener changed are taken as
  // they now stand.
  for (auto& parent : parents()) parent->notify_up(changed, what, seen);
}

PageMenuSnapshot PageMenuNode::snapshot() const {
  PageMenuSnapshot shot;
  // shared_from_this() gives a pointer to const in a const method; the cast lets the holder of the
  // snapshot act on the node, for example through activate().
  shot.node = std::const_pointer_cast<PageMenuNode>(shared_from_this());
  shot.rid = rid_;
  shot.kind = kind_;
  shot.id = id_;
  shot.text = state_.text;
  shot.enabled = state_.enabled;
  // Fields that belong to one kind are filled for that kind only, so a reader never sees a checked
  // state on a plain item.
  shot.checked = kind_ == PageMenuKind::kCheck && state_.checked;
  if (has_accelerator(kind_)) shot.accelerator = state_.accelerator;
  if (kind_ == PageMenuKind::kIcon) shot.icon = state_.icon;
  shot.predefined = predefined();
  // Copies the whole subtree. A child with two places in the menu appears twice, both times with
  // the same node pointer.
  for (const auto& child : children_) shot.children.push_back(child->snapshot());
  return shot;
}

}  // namespace casement
