// A page menu as the status area's menu protocol (com.canonical.dbusmenu) sees it: items
// with integer ids, each with a property map (label, enabled, visible, type,
// toggle-type, toggle-state, children-display, shortcut), built from a snapshot of the
// page's menu tree. The bus code turns these plain values into the protocol's types.
// Toolkit-free; a Layout is used on one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/page_menu.h"

namespace casement::dbusmenu {

// A property value: b, i, s, ay (PNG bytes) or aas (shortcuts).
using Value = std::variant<bool, std::int32_t, std::string, std::vector<std::uint8_t>,
                           std::vector<std::vector<std::string>>>;
using Properties = std::map<std::string, Value, std::less<>>;

// One item of a GetLayout answer, (ia{sv}av).
struct Item {
  std::int32_t id = 0;
  Properties properties;
  std::vector<Item> children;
};

// The menu label for a page's item text: the page marks a mnemonic with "&" and a literal
// "&" with "&&"; the protocol marks the mnemonic with "_" and a literal "_" with "__".
std::string label_from_text(std::string_view text);

// Encodes an item's icon as PNG for the "icon-data" property; empty bytes leave it out.
using PngEncoder = std::function<std::vector<std::uint8_t>(const Image& image)>;

class Layout {
 public:
  // Numbers the menu's items depth-first from 1 (0 is the menu itself). Predefined items
  // without meaning on Linux are left out, and so are separators that would then open or
  // close a menu or follow another separator. A predefined item's text, when the page
  // gave none, names `app_name` where it needs to ("About <app>"). Icon items carry their
  // image as "icon-data" when `encode_png` is given.
  static Layout from_snapshot(const PageMenuSnapshot& menu, std::string_view app_name,
                              const PngEncoder& encode_png = {});

  // The GetLayout answer for `parent` with `depth` levels of children (-1: all, 0: none),
  // each item's properties limited to `names` (empty: all). nullopt for an unknown id.
  std::optional<Item> subtree(std::int32_t parent, std::int32_t depth,
                              const std::vector<std::string>& names) const;
  // The properties of `id` limited to `names` (empty: all); nullopt for an unknown id.
  std::optional<Properties> properties(std::int32_t id,
                                       const std::vector<std::string>& names) const;
  // The page node behind `id` (expired or empty for the menu itself and unknown ids).
  std::weak_ptr<PageMenuNode> node(std::int32_t id) const;
  // Every item id (not the menu's 0), in numbering order.
  std::vector<std::int32_t> ids() const;
  // Ids of items whose page node is `node`, in numbering order.
  std::vector<std::int32_t> ids_of(const PageMenuNode* node) const;

 private:
  struct Entry {
    Properties properties;
    std::vector<std::int32_t> children;
    std::weak_ptr<PageMenuNode> node;
  };
  struct Numbering {
    std::string_view app_name;
    const PngEncoder& encode_png;
    std::int32_t next = 1;
  };
  void add_children(std::int32_t parent, const std::vector<PageMenuSnapshot>& children,
                    Numbering& numbering);
  void add(std::int32_t parent, const PageMenuSnapshot& shot, Numbering& numbering);
  std::map<std::int32_t, Entry> entries_;
};

}  // namespace casement::dbusmenu
