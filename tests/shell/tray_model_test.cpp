// The status-area icon's values without a bus: pixel conversion, tooltip and status
// values, the `new` options and argument readers with their error texts, the events the
// page receives, and the menu layout the icon exports.
#include "shell/tray_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/dbusmenu_layout.h"

namespace casement {
namespace {

using nlohmann::json;

// --- pixels ---------------------------------------------------------------------------

struct PixmapRow {
  // Becomes the case name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so it has to be
  // unique in its suite and use only characters gtest allows in test names. The other row structs
  // use their `name` the same way.
  const char* name;
  // Four bytes per pixel, row after row, so its size has to be width * height * 4: the 2 by 1 row
  // holds 8 bytes.
  std::vector<std::uint8_t> rgba;
  std::uint32_t width, height;
  std::vector<std::uint8_t> argb;
};

class PixmapTest : public testing::TestWithParam<PixmapRow> {};

// One-pixel rows pin the channel order, and the two-pixel rows pin that pixels keep their places.
// The half-transparent row also catches premultiplying: 0x11 at alpha 0x80 must still come out as
// 0x11.
TEST_P(PixmapTest, StraightRgbaBecomesArgbInNetworkOrder) {
  const auto& row = GetParam();
  tray::Pixmap pixmap = tray::pixmap_from_rgba(row.rgba, row.width, row.height);
  // The pixmap's sizes are signed while the row's are unsigned, so the cast keeps the comparison
  // between equal types.
  EXPECT_EQ(pixmap.width, static_cast<std::int32_t>(row.width));
  EXPECT_EQ(pixmap.height, static_cast<std::int32_t>(row.height));
  EXPECT_EQ(pixmap.argb, row.argb);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PixmapTest,
    testing::Values(
        // Alpha moves to the front; colours are not premultiplied.
        PixmapRow{"OpaqueRed", {0xff, 0x00, 0x00, 0xff}, 1, 1, {0xff, 0xff, 0x00, 0x00}},
        PixmapRow{"HalfTransparentMixed", {0x11, 0x22, 0x33, 0x80}, 1, 1, {0x80, 0x11, 0x22, 0x33}},
        PixmapRow{
            "TwoByOneKeepsPixelOrder", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, {4, 1, 2, 3, 8, 5, 6, 7}},
        PixmapRow{
            "OneByTwoKeepsRowOrder", {9, 8, 7, 0, 1, 1, 1, 255}, 1, 2, {0, 9, 8, 7, 255, 1, 1, 1}}),
    [](const auto& info) { return info.param.name; });

// --- item values ----------------------------------------------------------------------

TEST(TrayValues, TooltipStatusMenuFlagAndBusName) {
  // The given text lands in the third member of the tooltip and the rest stay empty. Without a
  // text the result equals a default-built tooltip, not a missing one.
  EXPECT_EQ(tray::tooltip_for(std::string("Syncing")), (tray::ToolTip{"", {}, "Syncing", ""}));
  EXPECT_EQ(tray::tooltip_for(std::nullopt), (tray::ToolTip{}));
  EXPECT_EQ(tray::status_for(true), "Active");
  EXPECT_EQ(tray::status_for(false), "Passive");
  // Both arguments must be true. The flag in second place has no effect while the first says there
  // is no menu.
  EXPECT_TRUE(tray::item_is_menu(true, true));
  EXPECT_FALSE(tray::item_is_menu(true, false));
  EXPECT_FALSE(tray::item_is_menu(false, true));  // nothing to open
  // The two numbers are appended in argument order, joined by dashes, so the pair is what keeps
  // one item's name apart from another's.
  EXPECT_EQ(tray::item_bus_name(4242, 3), "org.kde.StatusNotifierItem-4242-3");
}

// --- options and arguments ------------------------------------------------------------

std::string bad(std::string_view key, std::string_view reason) {
  // Only the `new` command is covered here. `key` is the top-level argument, so a fault inside the
  // options object is still reported under `options`, with the field named in `reason`. Readers
  // for other commands have their texts spelled out in full below.
  return "invalid args `" + std::string(key) + "` for command `new`: " + std::string(reason);
}

struct OptionsRow {
  const char* name;
  json body;
  std::string error;  // empty: must parse
};

class OptionsTest : public testing::TestWithParam<OptionsRow> {};

// An empty `error` selects the success branch, which checks only that parsing works. The values
// that come out are checked in TrayOptions.ValuesAndDefaults.
TEST_P(OptionsTest, ReadsOrNamesTheField) {
  const auto& row = GetParam();
  auto options = tray::parse_options("new", &row.body);
  if (row.error.empty()) {
    // The streamed error() runs only when the expectation fails, so it is not read from a
    // successful result.
    EXPECT_TRUE(options) << options.error();
  } else {
    // Has to be an ASSERT: the next line reads error(), which a successful result does not have.
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), row.error);
  }
}

// The rows separate two kinds of refusal. A wrong type, or a fraction such as 1.5, ends with what
// was found. A whole number outside the range gives only the range: 0 is one below it and
// 4294967296.0 is one above. A float is accepted when it is whole, so 3.0 passes as an icon id.
// Null counts as not given, both for the whole options object and for the three fields tried.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptionsTest,
    testing::Values(
        OptionsRow{"NoOptions", json::object(), ""},
        OptionsRow{"NullOptions", {{"options", nullptr}}, ""},
        OptionsRow{"AllNullFields",
                   {{"options", {{"id", nullptr}, {"icon", nullptr}, {"tooltip", nullptr}}}},
                   ""},
        OptionsRow{"WholeFloatIcon", {{"options", {{"icon", 3.0}}}}, ""},
        OptionsRow{"BodyNotObject", json::array(),
                   bad("options", "command arguments must be a JSON object")},
        OptionsRow{"OptionsNotObject",
                   {{"options", "x"}},
                   bad("options", "expected an object, found a string")},
        OptionsRow{"IdNumber",
                   {{"options", {{"id", 5}}}},
                   bad("options", "field `id`: expected a string or null, found a number")},
        OptionsRow{"IdEmpty",
                   {{"options", {{"id", ""}}}},
                   bad("options", "field `id`: expected a non-empty string")},
        OptionsRow{
            "IconText",
            {{"options", {{"icon", "a.png"}}}},
            bad("options",
                "field `icon`: expected a resource id from 1 to 4294967295, found a string")},
        OptionsRow{"IconZero",
                   {{"options", {{"icon", 0}}}},
                   bad("options", "field `icon`: expected a resource id from 1 to 4294967295")},
        OptionsRow{"MenuTooLarge",
                   {{"options", {{"menu", 4294967296.0}}}},
                   bad("options", "field `menu`: expected a resource id from 1 to 4294967295")},
        OptionsRow{"MenuFraction",
                   {{"options", {{"menu", 1.5}}}},
                   bad("options",
                       "field `menu`: expected a resource id from 1 to 4294967295, found a "
                       "fractional number")},
        OptionsRow{
            "FlagText",
            {{"options", {{"showMenuOnLeftClick", "yes"}}}},
            bad("options", "field `showMenuOnLeftClick`: expected a boolean, found a string")}),
    [](const auto& info) { return info.param.name; });

TEST(TrayOptions, ValuesAndDefaults) {
  // nlohmann reads a braced list as an object when each element is a pair that starts with a
  // string; here that holds for the outer list and for the inner one.
  json body = {{"options",
                {{"id", "main-tray"},
                 {"icon", 7},
                 {"menu", 9},
                 {"tooltip", "tip"},
                 {"title", "T"},
                 {"showMenuOnLeftClick", false},
                 {"iconAsTemplate", true}}}};
  auto options = tray::parse_options("new", &body);
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->id, "main-tray");
  EXPECT_EQ(options->icon, 7u);
  // A bare number fills only the first half of the reference. The pair form, which fills both
  // halves, is tested in TrayArgs.
  EXPECT_EQ(options->menu, (tray::MenuRef{9, std::nullopt}));
  EXPECT_EQ(options->tooltip, "tip");
  EXPECT_EQ(options->title, "T");
  EXPECT_FALSE(options->show_menu_on_left_click);
  EXPECT_TRUE(options->icon_as_template);

  json empty = json::object();
  auto defaults = tray::parse_options("new", &empty);
  ASSERT_TRUE(defaults);
  // The optional fields are tested together, so one that is engaged fails the line. The two flags
  // are plain booleans and start out different: left click opens the menu by default, the template
  // flag is off.
  EXPECT_FALSE(defaults->id || defaults->icon || defaults->menu || defaults->tooltip);
  EXPECT_TRUE(defaults->show_menu_on_left_click);
  EXPECT_FALSE(defaults->icon_as_template);
}

TEST(TrayArgs, OptionalResourceIdAndBoolean) {
  json body = {{"icon", nullptr}, {"menu", 4}, {"bad", true}, {"visible", false}, {"n", 1}};
  // There are two layers here: the star unwraps the successful read, and the nullopt inside means
  // that no id was given. An explicit null and an absent key both end up there, while a value of
  // the wrong type is an error instead.
  EXPECT_EQ(*tray::optional_resource_id("set_icon", &body, "icon"), std::nullopt);
  EXPECT_EQ(*tray::optional_resource_id("set_icon", &body, "absent"), std::nullopt);
  EXPECT_EQ(*tray::optional_resource_id("set_menu", &body, "menu"), 4u);
  // `bad` is a key of the body above and has nothing to do with the helper function of that name.
  EXPECT_EQ(tray::optional_resource_id("set_menu", &body, "bad").error(),
            "invalid args `bad` for command `set_menu`: expected a resource id from 1 to "
            "4294967295, found a boolean");
  // The inner {12, "Menu"} does not consist of string-led pairs, so nlohmann keeps it as an array
  // of two. That is the pair form of a menu reference.
  json pair = {{"menu", {12, "Menu"}}, {"text", "x"}};
  EXPECT_EQ(*tray::optional_menu_ref("set_menu", &pair, "menu"), (tray::MenuRef{12, "Menu"}));
  EXPECT_EQ(*tray::optional_menu_ref("set_menu", &body, "icon"), std::nullopt);
  EXPECT_EQ(tray::optional_menu_ref("set_menu", &pair, "text").error(),
            "invalid args `text` for command `set_menu`: expected a resource id from 1 to "
            "4294967295, found a string");
  // The star reads the parsed value. Without it the line would ask whether the read had failed,
  // and `visible` reads successfully as false.
  EXPECT_FALSE(*tray::boolean_arg("set_visible", &body, "visible"));
  // A boolean argument is required, unlike the optional readers above, so an absent key is an
  // error. The last word of the text is the key's own name, which happens to be `missing`.
  EXPECT_EQ(tray::boolean_arg("set_visible", &body, "missing").error(),
            "invalid args `missing` for command `set_visible`: missing required key missing");
  // Numbers are not converted: 1 is refused, not read as true.
  EXPECT_EQ(tray::boolean_arg("set_visible", &body, "n").error(),
            "invalid args `n` for command `set_visible`: expected a boolean, found a number");
}

// --- events ---------------------------------------------------------------------------

struct EventRow {
  const char* name;
  const char* method;
  // For the click methods these are x and y. For Scroll `a` is the delta, and `b` does not show in
  // the expected message.
  std::int32_t a, b;
  const char* orientation;
  json expected;  // null: no event
};

class EventTest : public testing::TestWithParam<EventRow> {};

// event_for_method picks the event from the method name, and event_json then adds the icon id.
// Both steps are checked together by comparing the whole JSON object, so an extra or missing key
// fails too.
TEST_P(EventTest, MethodCallBecomesPageMessage) {
  const auto& row = GetParam();
  auto event = tray::event_for_method(row.method, row.a, row.b, row.orientation);
  if (row.expected.is_null()) {
    // Returning here keeps the code below from reading an event that does not exist.
    EXPECT_FALSE(event);
    return;
  }
  ASSERT_TRUE(event);
  EXPECT_EQ(tray::event_json("t1", *event), row.expected);
}

json click(const char* button, int x, int y) {
  // The id has to match the "t1" that the test passes to event_json. The state is fixed at "Up"
  // because each click method yields a single message, not a press and release pair.
  return {{"type", "Click"},
          {"id", "t1"},
          {"button", button},
          {"buttonState", "Up"},
          {"position", {{"x", x}, {"y", y}}}};
}

// Activate maps to the left button, SecondaryActivate to the middle and ContextMenu to the right.
// Negative coordinates and deltas pass through unchanged, and the orientation comes out in lower
// case whatever case was sent. The nullptr in the last row becomes JSON null, which selects the
// no-event branch.
INSTANTIATE_TEST_SUITE_P(
    Rows, EventTest,
    testing::Values(
        EventRow{"Activate", "Activate", 10, 20, "", click("Left", 10, 20)},
        EventRow{"SecondaryActivate", "SecondaryActivate", -5, 7, "", click("Middle", -5, 7)},
        EventRow{"ContextMenu", "ContextMenu", 300, 2, "", click("Right", 300, 2)},
        EventRow{"ScrollVertical",
                 "Scroll",
                 -120,
                 0,
                 "vertical",
                 {{"type", "Scroll"}, {"id", "t1"}, {"delta", -120}, {"orientation", "vertical"}}},
        EventRow{"ScrollHorizontalCapital",
                 "Scroll",
                 3,
                 0,
                 "Horizontal",
                 {{"type", "Scroll"}, {"id", "t1"}, {"delta", 3}, {"orientation", "horizontal"}}},
        EventRow{"NotAnAction", "ProvideXdgActivationToken", 0, 0, "", nullptr}),
    [](const auto& info) { return info.param.name; });

// --- menu layout ----------------------------------------------------------------------

struct LabelRow {
  const char* name;
  const char* text;
  const char* label;
};

class LabelTest : public testing::TestWithParam<LabelRow> {};

TEST_P(LabelTest, MnemonicMarksTranslate) {
  EXPECT_EQ(dbusmenu::label_from_text(GetParam().text), GetParam().label);
}

// Page texts mark the mnemonic with `&`, menu labels on the bus with `_`. A doubled `&&` therefore
// shrinks to one literal `&`, while a literal underscore has to be doubled so that it is not taken
// for a mark. An `&` with nothing after it still turns into `_`.
INSTANTIATE_TEST_SUITE_P(
    Rows, LabelTest,
    testing::Values(LabelRow{"Plain", "Quit", "Quit"}, LabelRow{"Mnemonic", "&Open", "_Open"},
                    LabelRow{"LiteralAmpersand", "Save && Close", "Save & Close"},
                    LabelRow{"LiteralUnderscore", "snake_case", "snake__case"},
                    LabelRow{"TrailingAmpersand", "A&", "A_"}),
    [](const auto& info) { return info.param.name; });

PageMenuSnapshot node(PageMenuKind kind, std::string text,
                      std::vector<PageMenuSnapshot> children = {}) {
  // Fields not set here keep their defaults. Tests rely on that, for instance on items being
  // enabled unless they say otherwise.
  PageMenuSnapshot shot;
  shot.kind = kind;
  shot.text = std::move(text);
  shot.children = std::move(children);
  return shot;
}

PageMenuSnapshot predefined(PredefinedItem item) {
  // The text stays empty, so a visible label such as "About Cuspira" has to come from the layout.
  PageMenuSnapshot shot = node(PageMenuKind::kPredefined, "");
  shot.predefined = item;
  return shot;
}

// Menu: Open (Ctrl+O), [x] Sync, separator, HideOthers (not on Linux), More > About.
PageMenuSnapshot sample_menu() {
  PageMenuSnapshot open = node(PageMenuKind::kItem, "&Open");
  // Holds the accelerator as written, four modifier flags and the key. Only the first flag is set,
  // and the layout is expected to export it as "Control" followed by "o".
  open.accelerator = PageAccelerator{"CmdOrCtrl+O", true, false, false, false, "o"};
  PageMenuSnapshot sync = node(PageMenuKind::kCheck, "Sync");
  sync.checked = true;
  // Disabled on purpose, so that the layout test sees `enabled` both true and false.
  sync.enabled = false;
  return node(
      PageMenuKind::kMenu, "",
      {open, sync, predefined(PredefinedItem::kSeparator), predefined(PredefinedItem::kHideOthers),
       node(PageMenuKind::kSubmenu, "More", {predefined(PredefinedItem::kAbout)})});
}

TEST(DbusMenuLayout, ItemsAreNumberedWithTheirProperties) {
  auto layout = dbusmenu::Layout::from_snapshot(sample_menu(), "Cuspira");
  // Id 0 is the root, depth -1 means no limit, and an empty name list asks for every property.
  auto root = layout.subtree(0, -1, {});
  ASSERT_TRUE(root);
  // at() throws when a property is absent and std::get throws when it holds another type, so lines
  // of this form check presence and type as well as the value.
  EXPECT_EQ(std::get<std::string>(root->properties.at("children-display")), "submenu");
  // Has to stop the test on a mismatch, because the lines below index up to children[3].
  ASSERT_EQ(root->children.size(), 4u);  // HideOthers is left out

  const auto& open = root->children[0];
  EXPECT_EQ(open.id, 1);
  EXPECT_EQ(std::get<std::string>(open.properties.at("label")), "_Open");
  EXPECT_TRUE(std::get<bool>(open.properties.at("enabled")));
  EXPECT_EQ(std::get<std::vector<std::vector<std::string>>>(open.properties.at("shortcut")),
            (std::vector<std::vector<std::string>>{{"Control", "o"}}));

  const auto& sync = root->children[1];
  EXPECT_EQ(std::get<std::string>(sync.properties.at("toggle-type")), "checkmark");
  // The state is a 32-bit integer on the bus, not a boolean like `enabled`.
  EXPECT_EQ(std::get<std::int32_t>(sync.properties.at("toggle-state")), 1);
  EXPECT_FALSE(std::get<bool>(sync.properties.at("enabled")));

  EXPECT_EQ(std::get<std::string>(root->children[2].properties.at("type")), "separator");

  const auto& more = root->children[3];
  EXPECT_EQ(std::get<std::string>(more.properties.at("children-display")), "submenu");
  ASSERT_EQ(more.children.size(), 1u);
  // Numbering starts at 1 and the dropped HideOthers uses up no id, which leaves 4 for More and 5
  // for About.
  EXPECT_EQ(more.children[0].id, 5);
  EXPECT_EQ(std::get<std::string>(more.children[0].properties.at("label")), "About Cuspira");
}

struct SubtreeRow {
  const char* name;
  std::int32_t parent;
  // -1 returns all levels, 0 the item alone, and 1 the item with its direct children, whose own
  // child lists are then empty.
  std::int32_t depth;
  // Limits which properties are returned, not which items. Empty means all of them.
  std::vector<std::string> names;
  bool found;
  std::size_t children;          // direct children in the answer
  std::size_t grandchildren;     // children of the last direct child
  std::size_t first_prop_count;  // properties of the first child (or of the item itself)
};

class SubtreeTest : public testing::TestWithParam<SubtreeRow> {};

TEST_P(SubtreeTest, DepthAndPropertyNamesLimitTheAnswer) {
  const auto& row = GetParam();
  auto layout = dbusmenu::Layout::from_snapshot(sample_menu(), "Cuspira");
  auto item = layout.subtree(row.parent, row.depth, row.names);
  // An ASSERT, since everything after it dereferences the item. The next line leaves early when
  // the id is rightly unknown.
  ASSERT_EQ(item.has_value(), row.found);
  if (!row.found) return;
  EXPECT_EQ(item->id, row.parent);
  ASSERT_EQ(item->children.size(), row.children);
  // back() and front() are undefined on an empty vector, so a row without children counts the
  // properties of the item itself.
  if (row.children > 0) {
    EXPECT_EQ(item->children.back().children.size(), row.grandchildren);
    EXPECT_EQ(item->children.front().properties.size(), row.first_prop_count);
  } else {
    EXPECT_EQ(item->properties.size(), row.first_prop_count);
  }
}

// From the root, the last direct child is More, which holds About: one grandchild without a depth
// limit, none at depth 1. The first child is Open, with 4 properties when unfiltered, 1 when only
// labels are asked for and 0 for a name that no item has; the 4 children are returned all the
// same. At depth 0 the count is the root's own single property.
INSTANTIATE_TEST_SUITE_P(Rows, SubtreeTest,
                         testing::Values(SubtreeRow{"AllLevels", 0, -1, {}, true, 4, 1, 4},
                                         SubtreeRow{"OneLevel", 0, 1, {}, true, 4, 0, 4},
                                         SubtreeRow{"NoChildren", 0, 0, {}, true, 0, 0, 1},
                                         SubtreeRow{"OnlyLabels", 0, 1, {"label"}, true, 4, 0, 1},
                                         SubtreeRow{
                                             "UnknownName", 0, 1, {"no-such"}, true, 4, 0, 0},
                                         SubtreeRow{"Submenu", 4, -1, {}, true, 1, 0, 3},
                                         SubtreeRow{"UnknownId", 99, -1, {}, false, 0, 0, 0}),
                         [](const auto& info) { return info.param.name; });

// What the top level shows: labels, "---" for separators.
std::vector<std::string> shown_top_level(const PageMenuSnapshot& menu) {
  auto layout = dbusmenu::Layout::from_snapshot(menu, "Cuspira");
  std::vector<std::string> out;
  // Depth 1 is enough, as only direct children are listed.
  auto top = layout.subtree(0, 1, {});
  for (const auto& child : top->children) {
    // A child with a `type` property is shown as a separator whatever the value is. The label is
    // read only for the others, because at() would throw if it were absent.
    auto type = child.properties.find("type");
    out.push_back(type != child.properties.end()
                      ? "---"
                      : std::get<std::string>(child.properties.at("label")));
  }
  return out;
}

struct SeparatorRow {
  const char* name;
  std::vector<PageMenuSnapshot> children;
  std::vector<std::string> shown;
};

class SeparatorTest : public testing::TestWithParam<SeparatorRow> {};

// The row's children are wrapped in a menu root first, because from_snapshot takes a whole menu.
TEST_P(SeparatorTest, NoSeparatorLeadsTrailsOrDoublesUp) {
  EXPECT_EQ(shown_top_level(node(PageMenuKind::kMenu, "", GetParam().children)), GetParam().shown);
}

const auto kSep = predefined(PredefinedItem::kSeparator);
const auto kServices = predefined(PredefinedItem::kServices);  // not on Linux
const auto kA = node(PageMenuKind::kItem, "A");
const auto kB = node(PageMenuKind::kItem, "B");

// DoubledAfterDroppedItem shows why separators must be judged among the items that remain: once
// Services is dropped from A, sep, Services, sep, B, two separators stand side by side and only
// one may stay. A menu of nothing but separators ends up empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, SeparatorTest,
    testing::Values(
        SeparatorRow{"Between", {kA, kSep, kB}, {"A", "---", "B"}},
        SeparatorRow{"Leading", {kSep, kA}, {"A"}}, SeparatorRow{"Trailing", {kA, kSep}, {"A"}},
        SeparatorRow{"Doubled", {kA, kSep, kSep, kB}, {"A", "---", "B"}},
        SeparatorRow{"DoubledAfterDroppedItem", {kA, kSep, kServices, kSep, kB}, {"A", "---", "B"}},
        SeparatorRow{"OnlySeparators", {kSep, kSep}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(DbusMenuLayout, IconItemsCarryPngFromTheEncoder) {
  PageMenuSnapshot icon_item = node(PageMenuKind::kIcon, "Logo");
  // One pixel needs exactly four bytes. The star unwraps the result, so the input has to be valid.
  icon_item.icon = *Image::from_rgba({1, 2, 3, 4}, 1, 1);
  PageMenuSnapshot menu = node(PageMenuKind::kMenu, "", {icon_item});
  // Stands in for a real PNG encoder. The image width goes into the last byte, so the expected 1
  // proves that the item's own image reached the encoder.
  auto encoder = [](const Image& image) {
    return std::vector<std::uint8_t>{0x89, 'P', static_cast<std::uint8_t>(image.width())};
  };
  auto with = dbusmenu::Layout::from_snapshot(menu, "Cuspira", encoder);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(with.properties(1, {"icon-data"})->at("icon-data")),
            (std::vector<std::uint8_t>{0x89, 'P', 1}));
  auto without = dbusmenu::Layout::from_snapshot(menu, "Cuspira");
  // Without an encoder the item still exists, so the lookup succeeds and gives an empty set of
  // properties.
  EXPECT_TRUE(without.properties(1, {"icon-data"})->empty());
  // The root's id 0 is not part of the list.
  EXPECT_EQ(with.ids(), (std::vector<std::int32_t>{1}));
}

TEST(DbusMenuLayout, PropertiesAndNodesById) {
  auto layout = dbusmenu::Layout::from_snapshot(sample_menu(), "Cuspira");
  // Id 2 is Sync, the check item, so both requested names have a value.
  auto props = layout.properties(2, {"toggle-state", "label"});
  ASSERT_TRUE(props);
  EXPECT_EQ(props->size(), 2u);
  // An unknown id gives no result at all, unlike a known id with none of the requested properties.
  // node() reports the same case through an expired handle.
  EXPECT_FALSE(layout.properties(42, {}));
  EXPECT_TRUE(layout.node(42).expired());
}

}  // namespace
}  // namespace casement
