#include "shell/dbusmenu_layout.h"

#include <algorithm>

namespace casement::dbusmenu {

std::string label_from_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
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

std::vector<std::vector<std::string>> shortcut_for(const PageAccelerator& accelerator) {
  std::vector<std::string> chord;
  if (accelerator.control) chord.push_back("Control");
  if (accelerator.super) chord.push_back("Super");
  if (accelerator.alt) chord.push_back("Alt");
  if (accelerator.shift) chord.push_back("Shift");
  chord.push_back(accelerator.key);
  return {chord};
}

namespace {

bool shown(const PageMenuSnapshot& shot) {
  return !shot.predefined || predefined_item_supported_on_linux(*shot.predefined);
}

Properties item_properties(const PageMenuSnapshot& shot, std::string_view app_name) {
  Properties props;
  if (shot.predefined == PredefinedItem::kSeparator) {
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
  return props;
}

Properties filtered(const Properties& all, const std::vector<std::string>& names) {
  if (names.empty()) return all;
  Properties out;
  for (const auto& name : names) {
    auto it = all.find(name);
    if (it != all.end()) out.insert(*it);
  }
  return out;
}

}  // namespace

Layout Layout::from_snapshot(const PageMenuSnapshot& menu, std::string_view app_name) {
  Layout layout;
  Entry& root = layout.entries_[0];
  root.properties["children-display"] = std::string("submenu");
  std::int32_t next = 1;
  for (const auto& child : menu.children) layout.add(0, child, app_name, next);
  return layout;
}

void Layout::add(std::int32_t parent, const PageMenuSnapshot& shot, std::string_view app_name,
                 std::int32_t& next) {
  if (!shown(shot)) return;
  std::int32_t id = next++;
  entries_[parent].children.push_back(id);
  Entry& entry = entries_[id];
  entry.properties = item_properties(shot, app_name);
  entry.node = shot.node;
  for (const auto& child : shot.children) add(id, child, app_name, next);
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

std::vector<std::int32_t> Layout::ids_of(const PageMenuNode* node) const {
  std::vector<std::int32_t> ids;
  for (const auto& [id, entry] : entries_) {
    if (id != 0 && entry.node.lock().get() == node) ids.push_back(id);
  }
  return ids;
}

}  // namespace casement::dbusmenu
