/*
 * Turns a snapshot of a page's menu tree into a flat map from integer id to entry, holding the
 * properties, the child ids and a weak link to the page node. from_snapshot fills the map through
 * add_children, which picks the children to show, and add, which numbers one and recurses into its
 * own children. Labels are converted and icons encoded during that build, so the const lookups
 * afterwards only read and copy stored entries.
 */
#include "shell/dbusmenu_layout.h"

namespace casement::dbusmenu {

std::string label_from_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The pair is tested before the single "&", and its second character is skipped so that it is
    // not read again as a mnemonic. "&Save_as && quit" becomes "_Save__as & quit".
    if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&') {
      out += '_';
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The "shortcut" value for an accelerator: one key chord of modifier names ("Control",
// "Super", "Alt", "Shift") followed by the key.
std::vector<std::vector<std::string>> shortcut_for(const PageAccelerator& accelerator) {
  // The modifiers come in a fixed order with the key last, and the outer list holds this one
  // chord: Control, Shift and S give {{"Control", "Shift", "S"}}.
  std::vector<std::string> chord;
  if (accelerator.control) chord.push_back("Control");
  if (accelerator.super) chord.push_back("Super");
  if (accelerator.alt) chord.push_back("Alt");
  if (accelerator.shift) chord.push_back("Shift");
  chord.push_back(accelerator.key);
  return {chord};
}

bool shown(const PageMenuSnapshot& shot) {
  return !shot.predefined || predefined_item_supported_on_linux(*shot.predefined);
}

// For an item that is not predefined the optional is empty, and comparing it with a kind is simply
// false.
bool is_separator(const PageMenuSnapshot& shot) {
  return shot.predefined == PredefinedItem::kSeparator;
}

// The children that are shown: unsupported items dropped, then separators that would
// lead, trail or double up.
std::vector<const PageMenuSnapshot*> shown_children(const std::vector<PageMenuSnapshot>& all) {
  // The pointers refer into `all`, so the snapshot must stay alive and unchanged while they are
  // used.
  std::vector<const PageMenuSnapshot*> out;
  for (const auto& child : all) {
    if (!shown(child)) continue;
    // Compares with the last item kept, not the last one seen, so separators on both sides of a
    // dropped item merge: Copy, separator, unsupported item, separator, Paste becomes Copy,
    // separator, Paste.
    if (is_separator(child) && (out.empty() || is_separator(*out.back()))) continue;
    out.push_back(&child);
  }
  // One removal is enough, since the loop never keeps two separators in a row.
  if (!out.empty() && is_separator(*out.back())) out.pop_back();
  return out;
}

Properties item_properties(const PageMenuSnapshot& shot, std::string_view app_name,
                           const PngEncoder& encode_png) {
  Properties props;
  if (is_separator(shot)) {
    // Spelled as std::string because a bare literal is a pointer, which can also convert to the
    // bool in Value.
    props["type"] = std::string("separator");
    props["visible"] = true;
    return props;
  }
  std::string text = shot.text;
  if (text.empty() && shot.predefined) text = predefined_item_text(*shot.predefined, app_name);
  props["label"] = label_from_text(text);
  props["enabled"] = shot.enabled;
  props["visible"] = true;
  if (shot.kind == PageMenuKind::kCheck) {
    props["toggle-type"] = std::string("checkmark");
    props["toggle-state"] = std::int32_t{shot.checked ? 1 : 0};
  }
  if (shot.kind == PageMenuKind::kSubmenu) props["children-display"] = std::string("submenu");
  if (shot.accelerator) props["shortcut"] = shortcut_for(*shot.accelerator);
  // An empty std::function tests false, so with the default argument no icon is encoded.
  if (shot.icon && encode_png) {
    auto png = encode_png(*shot.icon);
    if (!png.empty()) props["icon-data"] = std::move(png);
  }
  return props;
}

Properties filtered(const Properties& all, const std::vector<std::string>& names) {
  if (names.empty()) return all;
  Properties out;
  // Unknown names are skipped without an error, and a name given twice still yields one property.
  for (const auto& name : names) {
    auto it = all.find(name);
    if (it != all.end()) out.insert(*it);
  }
  return out;
}

}  // namespace

Layout Layout::from_snapshot(const PageMenuSnapshot& menu, std::string_view app_name,
                             const PngEncoder& encode_png) {
  Layout layout;
  // The menu's own entry must exist before its children are added, because `add` appends their ids
  // to the parent's entry.
  Entry& root = layout.entries_[0];
  root.properties["children-display"] = std::string("submenu");
  Numbering numbering{app_name, encode_png};
  layout.add_children(0, menu.children, numbering);
  return layout;
}

void Layout::add_children(std::int32_t parent, const std::vector<PageMenuSnapshot>& children,
                          Numbering& numbering) {
  for (const PageMenuSnapshot* child : shown_children(children)) add(parent, *child, numbering);
}

void Layout::add(std::int32_t parent, const PageMenuSnapshot& shot, Numbering& numbering) {
  // The id is taken before the recursion below, which gives the depth-first order: File is 1, its
  // child Open is 2, and the next top-level item Edit is 3.
  std::int32_t id = numbering.next++;
  entries_[parent].children.push_back(id);
  Entry& entry = entries_[id];
  entry.properties = item_properties(shot, numbering.app_name, numbering.encode_png);
  entry.node = shot.node;
  add_children(id, shot.children, numbering);
}

std::optional<Item> Layout::subtree(std::int32_t parent, std::int32_t depth,
                                    const std::vector<std::string>& names) const {
  auto it = entries_.find(parent);
  if (it == entries_.end()) return std::nullopt;
  Item item;
  item.id = parent;
  item.properties = filtered(it->second.properties, names);
  if (depth == 0) return item;
  for (std::int32_t child : it->second.children) {
    // A negative depth is passed on as -1 and so never reaches the 0 that stops the descent. With
    // depth 1 the children are asked for depth 0 and come back without children of their own.
    if (auto sub = subtree(child, depth < 0 ? -1 : depth - 1, names)) {
      item.children.push_back(std::move(*sub));
    }
  }
  return item;
}

std::optional<Properties> Layout::properties(std::int32_t id,
                                             const std::vector<std::string>& names) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return filtered(it->second.properties, names);
}

std::weak_ptr<PageMenuNode> Layout::node(std::int32_t id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return {};
  return it->second.node;
}

std::vector<std::int32_t> Layout::ids() const {
  std::vector<std::int32_t> ids;
  // The map is sorted by id, so walking it gives the numbering order without a sort.
  for (const auto& [id, entry] : entries_) {
    if (id != 0) ids.push_back(id);
  }
  return ids;
}

std::vector<std::int32_t> Layout::ids_of(const PageMenuNode* node) const {
  std::vector<std::int32_t> ids;
  for (const auto& [id, entry] : entries_) {
    // Locking first makes the entry of a destroyed node yield null, so it cannot match a new node
    // that happens to reuse the old address.
    if (id != 0 && entry.node.lock().get() == node) ids.push_back(id);
  }
  return ids;
}

}  // namespace casement::dbusmenu
