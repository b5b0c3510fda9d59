// The default menu model: structure, texts, shortcuts and the GTK text conversions.
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/names.h"

namespace casement {
namespace {

using Kind = MenuItem::Kind;

// Returns a reference into `m`, so the model has to outlive the result. When no title matches, the
// test is marked as failed but goes on with an empty item, static because a reference to a local
// would dangle.
const MenuItem& submenu(const MenuModel& m, std::string_view title) {
  for (const auto& s : m.submenus) {
    if (s.text == title) return s;
  }
  ADD_FAILURE() << "no submenu " << title;
  static MenuItem none;
  return none;
}

TEST(DefaultMenu, SixEnabledSubmenusInDisplayOrder) {
  MenuModel m = default_menu("Cuspira");
  std::vector<std::string> titles;
  for (const auto& s : m.submenus) {
    EXPECT_EQ(s.kind, Kind::kSubmenu);
    EXPECT_TRUE(s.enabled);
    titles.push_back(s.text);
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Cuspira", "File", "Edit", "View", "Window", "Help"}));
}

TEST(DefaultMenu, WindowAndHelpCarryTheirFixedIdsAndHelpIsEmpty) {
  MenuModel m = default_menu("Cuspira");
  EXPECT_EQ(submenu(m, "Window").id, names::kWindowMenuId);
  EXPECT_EQ(submenu(m, "Help").id, names::kHelpMenuId);
  EXPECT_TRUE(submenu(m, "Help").children.empty());
  for (const char* other : {"Cuspira", "File", "Edit", "View"}) {
    EXPECT_EQ(submenu(m, other).id, "") << other;
  }
}

// One expected menu entry. `name` only labels failures; with "-" in `stored`, the row's role and
// accelerator are not compared.
struct Row {
  const char* name;
  std::string stored;  // "-" for a separator
  MenuRole role;
  std::optional<Accelerator> accel;
};

// Command is set in every shortcut built here. The flags follow in the order shift, alt, control,
// so cmd("f", false, false, true) is Command+Control+F.
Accelerator cmd(std::string key, bool shift = false, bool alt = false, bool control = false) {
  return Accelerator{.command = true, .shift = shift, .alt = alt, .control = control, .key = key};
}

void expect_items(const MenuItem& menu, const std::vector<Row>& rows) {
  // The fatal check keeps the indexing below within both lists. It leaves only this helper, so the
  // calling test carries on with its next menu.
  ASSERT_EQ(menu.children.size(), rows.size()) << menu.text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MenuItem& item = menu.children[i];
    SCOPED_TRACE(rows[i].name);
    if (rows[i].stored == "-") {
      EXPECT_EQ(item.kind, Kind::kSeparator);
      continue;
    }
    EXPECT_EQ(item.kind, Kind::kAction);
    EXPECT_EQ(item.text, rows[i].stored);
    EXPECT_EQ(item.role, rows[i].role);
    EXPECT_EQ(item.accelerator, rows[i].accel);
  }
}

TEST(DefaultMenu, ApplicationSubmenuNamesTheApplication) {
  // The model is a temporary, but it lives until the end of this full expression, so the reference
  // from submenu() stays valid throughout expect_items.
  expect_items(submenu(default_menu("Cuspira"), "Cuspira"),
               {{"about", "About Cuspira", MenuRole::kAbout, std::nullopt},
                {"sep1", "-", MenuRole::kNone, std::nullopt},
                {"services", "Services", MenuRole::kServices, std::nullopt},
                {"sep2", "-", MenuRole::kNone, std::nullopt},
                {"hide", "Hide Cuspira", MenuRole::kHide, cmd("h")},
                {"hide others", "Hide Others", MenuRole::kHideOthers, cmd("h", false, true)},
                {"sep3", "-", MenuRole::kNone, std::nullopt},
                {"quit", "Quit Cuspira", MenuRole::kQuit, cmd("q")}});
}

TEST(DefaultMenu, FileEditViewAndWindowItems) {
  MenuModel m = default_menu("Cuspira");
  // The texts are compared as stored, with their & markers; the converted forms are tested by
  // MenuText.
  expect_items(submenu(m, "File"), {{"close", "C&lose Window", MenuRole::kCloseWindow, cmd("w")}});
  expect_items(submenu(m, "Edit"), {{"undo", "Undo", MenuRole::kUndo, cmd("z")},
                                    {"redo", "Redo", MenuRole::kRedo, cmd("z", true)},
                                    {"sep", "-", MenuRole::kNone, std::nullopt},
                                    {"cut", "Cu&t", MenuRole::kCut, cmd("x")},
                                    {"copy", "&Copy", MenuRole::kCopy, cmd("c")},
                                    {"paste", "&Paste", MenuRole::kPaste, cmd("v")},
                                    {"select all", "Select &All", MenuRole::kSelectAll, cmd("a")}});
  expect_items(submenu(m, "View"), {{"full screen", "Toggle Full Screen",
                                     MenuRole::kToggleFullScreen, cmd("f", false, false, true)}});
  expect_items(submenu(m, "Window"),
               {{"minimize", "&Minimize", MenuRole::kMinimize, cmd("m")},
                {"zoom", "Zoom", MenuRole::kZoom, std::nullopt},
                {"sep", "-", MenuRole::kNone, std::nullopt},
                {"close", "C&lose Window", MenuRole::kCloseWindow, cmd("w")}});
}

// `stored` marks a mnemonic with & before its letter; `display` drops the marker and `gtk` turns
// it into an underscore.
struct TextRow {
  const char* name;
  const char* stored;
  const char* display;
  const char* gtk;
};

void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class MenuText : public testing::TestWithParam<TextRow> {};

// In "A&&&B" the first two ampersands make one literal & and the third marks the B, giving "A&B"
// and "A&_B". A marker with nothing after it is dropped. A literal underscore is doubled for GTK,
// which would otherwise read it as a mnemonic marker.
TEST_P(MenuText, DisplayAndGtkMnemonicForms) {
  EXPECT_EQ(display_text(GetParam().stored), GetParam().display);
  EXPECT_EQ(gtk_mnemonic_text(GetParam().stored), GetParam().gtk);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MenuText,
    testing::Values(TextRow{"plain", "Zoom", "Zoom", "Zoom"},
                    TextRow{"mnemonic_inside", "Cu&t", "Cut", "Cu_t"},
                    TextRow{"mnemonic_first", "&Copy", "Copy", "_Copy"},
                    TextRow{"mnemonic_later_word", "Select &All", "Select All", "Select _All"},
                    TextRow{"close_window", "C&lose Window", "Close Window", "C_lose Window"},
                    TextRow{"double_ampersand", "Salt && Pepper", "Salt & Pepper", "Salt & Pepper"},
                    TextRow{"triple_ampersand", "A&&&B", "A&B", "A&_B"},
                    TextRow{"trailing_ampersand", "Quit&", "Quit", "Quit"},
                    TextRow{"literal_underscore", "snake_case", "snake_case", "snake__case"},
                    TextRow{"empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct AccelRow {
  const char* name;
  MenuRole role;
  std::optional<Accelerator> accel;
  // The order counts, since the lists are compared element by element: F11 has to come first for
  // full screen.
  std::vector<std::string> gtk;
};

void PrintTo(const AccelRow& row, std::ostream* os) { *os << row.name; }

class GtkAccel : public testing::TestWithParam<AccelRow> {};

// Command maps to GTK's Control, so a stored Control has to become Super to remain a separate
// modifier: Command+Control+F turns into Control plus Super with f. F11 is not in the stored
// accelerator; gtk_accelerators adds it. Zoom, without an accelerator, gives an empty list.
TEST_P(GtkAccel, CommandBecomesControl) {
  MenuItem item;
  item.role = GetParam().role;
  item.accelerator = GetParam().accel;
  EXPECT_EQ(gtk_accelerators(item), GetParam().gtk);
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, GtkAccel,
    testing::Values(
        AccelRow{"quit", MenuRole::kQuit, cmd("q"), {"<Control>q"}},
        AccelRow{"redo", MenuRole::kRedo, cmd("z", true), {"<Shift><Control>z"}},
        AccelRow{"hide_others", MenuRole::kHideOthers, cmd("h", false, true), {"<Control><Alt>h"}},
        AccelRow{"full_screen",
                 MenuRole::kToggleFullScreen,
                 cmd("f", false, false, true),
                 {"F11", "<Control><Super>f"}},
        AccelRow{"none", MenuRole::kZoom, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares both ways: each action under Edit must count as an editing role, and no action in
// another submenu may. Separators are skipped, since Edit holds one that has no editing role.
TEST(MenuRoles, EditRolesAreExactlyTheSixEditingActions) {
  MenuModel m = default_menu("Cuspira");
  for (const auto& s : m.submenus) {
    for (const auto& item : s.children) {
      if (item.kind != Kind::kAction) continue;
      EXPECT_EQ(is_edit_role(item.role), s.text == "Edit") << item.text;
    }
  }
}

// Collects in menu order, so Services comes before Hide Others. A new default item whose role
// Linux does not support would lengthen the list and fail here.
TEST(MenuRoles, OnlyServicesAndHideOthersAreLeftOutOnLinux) {
  MenuModel m = default_menu("Cuspira");
  std::vector<std::string> dropped;
  for (const auto& s : m.submenus) {
    for (const auto& item : s.children) {
      if (item.kind == Kind::kAction && !role_supported_on_linux(item.role)) {
        dropped.push_back(item.text);
      }
    }
  }
  EXPECT_EQ(dropped, (std::vector<std::string>{"Services", "Hide Others"}));
}

}  // namespace
}  // namespace casement
