/*
 * Pins down how a right-click menu is filtered, first for one kind of item on its own and then for
 * a whole menu, where the separators left stranded by refused items have to go as well. Menus are
 * plain lists of Item values here, so neither test needs a window or a running toolkit.
 */
#include "shell/context_menu_policy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace casement::context_menu {
namespace {

struct KeepRow {
  const char* name;
  Item item;
  bool kept;
};

TEST(ContextMenuItems, OnlyWhatWorksInThisWindowStays) {
  const KeepRow rows[] = {
      {"open link (through the navigation policy)", Item::kOpenLink, true},
      {"open in a new window", Item::kOpenInNewWindow, false},
      {"download a target", Item::kDownload, false},
      {"copy an address or an image", Item::kCopyLink, true},
      {"back, forward, stop, reload", Item::kHistory, true},
      {"editing", Item::kEditing, true},
      {"spelling", Item::kSpelling, true},
      {"media controls", Item::kMedia, true},
      {"inspect element", Item::kInspectElement, true},
      {"an item of the engine's not named here", Item::kOther, true},
  };
  for (const KeepRow& row : rows) EXPECT_EQ(keeps(row.item), row.kept) << row.name;
}

constexpr Item kSep = Item::kSeparator;

struct MenuRow {
  const char* name;
  std::vector<Item> menu;
  // Positions in menu, in ascending order, rather than items, so that two entries of the same kind
  // can still be told apart.
  std::vector<std::size_t> kept;
};

TEST(ContextMenuItems, RemovedItemsLeaveNoStraySeparators) {
  const MenuRow rows[] = {
      {"empty menu", {}, {}},
      {"a link: open, new window, download, copy; separator; inspect",
       {Item::kOpenLink, Item::kOpenInNewWindow, Item::kDownload, Item::kCopyLink, kSep,
        Item::kInspectElement},
       {0, 3, 4, 5}},
      {"an image: every item of its group goes, and its separator with it",
       {Item::kOpenInNewWindow, Item::kDownload, kSep, Item::kCopyLink, kSep,
        Item::kInspectElement},
       {3, 4, 5}},
      {"a group removed between two others leaves one separator",
       {Item::kHistory, kSep, Item::kOpenInNewWindow, Item::kDownload, kSep, Item::kEditing},
       {0, 1, 5}},
      {"only removed items: nothing stays", {Item::kOpenInNewWindow, kSep, Item::kDownload}, {}},
      {"separators at the ends and doubled",
       {kSep, Item::kEditing, kSep, kSep, Item::kSpelling, kSep},
       {1, 2, 4}},
      {"a text field with a misspelt word",
       {Item::kSpelling, Item::kSpelling, kSep, Item::kSpelling, Item::kSpelling, kSep,
        Item::kEditing, Item::kEditing, Item::kEditing, kSep, Item::kInspectElement},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a video: new window and download go, controls stay",
       {Item::kMedia, Item::kMedia, kSep, Item::kOpenInNewWindow, Item::kCopyLink, Item::kDownload,
        kSep, Item::kInspectElement},
       {0, 1, 2, 4, 6, 7}},
  };
  // In the row with a group removed between two others, positions 2 and 3 are refused, which
  // leaves the separators at 1 and 4 side by side; the first of them stays, giving 0, 1, 5. A
  // separator with no kept item before it or after it goes altogether.
  for (const MenuRow& row : rows) {
    EXPECT_EQ(kept_items(row.menu), row.kept) << row.name;
  }
}

}  // namespace
}  // namespace casement::context_menu
