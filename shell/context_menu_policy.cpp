/*
 * Filters a right-click menu by item kind, in one forward pass that holds a separator back until a
 * later kept item needs it.
 */
#include "shell/context_menu_policy.h"

#include <optional>
#include <utility>

namespace casement::context_menu {

bool keeps(Item item) {
  switch (item) {
    case Item::kOpenInNewWindow:
    case Item::kDownload:
      return false;
    case Item::kSeparator:
    case Item::kOpenLink:
    case Item::kCopyLink:
    case Item::kHistory:
    case Item::kEditing:
    case Item::kSpelling:
    case Item::kMedia:
    case Item::kInspectElement:
    case Item::kOther:
      return true;
  }
  // Reached only by a value that is none of the enumerators; it stays, like kOther.
  return true;
}

std::vector<std::size_t> kept_items(std::span<const Item> menu) {
  std::vector<std::size_t> kept;
  // The first separator after the last kept item; it stays once another item follows.
  std::optional<std::size_t> separator;
  // For separator, open link, separator, download the result is position 1 alone.
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (menu[i] == Item::kSeparator) {
      if (!kept.empty() && !separator) separator = i;
      continue;
    }
    if (!keeps(menu[i])) continue;
    if (separator) kept.push_back(*std::exchange(separator, std::nullopt));
    kept.push_back(i);
  }
  return kept;
}

}  // namespace casement::context_menu
