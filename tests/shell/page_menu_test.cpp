// The menu tree pages build: accelerators, tree operations and their refusals,
// activation, change notifications and snapshots.
#include "shell/page_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace casement {
namespace {

using Kind = PageMenuKind;
using NodePtr = std::shared_ptr<PageMenuNode>;

// A node with rid `rid`, as the commands make them.
NodePtr make(Kind kind, ResourceId rid, std::string id = {}) {
  // An empty id is passed on as it is, which makes the node generate its own. The text is derived
  // from the rid, so make(kind, 3) reads "text 3"; the snapshot test relies on that form.
  PageMenuNode::Options options;
  options.id = std::move(id);
  options.text = "text " + std::to_string(rid);
  auto node = PageMenuNode::create(kind, std::move(options));
  // Refusals name nodes by resource id, so this number ends up in the exact error texts the tables
  // below compare.
  node->set_rid(rid);
  return node;
}

// Lists direct children only, in menu order. A node that was added twice appears twice, which the
// duplicate row of the tree table depends on.
std::vector<std::string> child_ids(const PageMenuNode& menu) {
  std::vector<std::string> ids;
  for (const auto& child : menu.children()) ids.push_back(child->id());
  return ids;
}

// --- accelerators ---------------------------------------------------------------------

struct AccelRow {
  const char* name;
  const char* text;
  const char* gtk;  // nullptr: refused
  // Part of the expected message; read only when gtk is nullptr, so the rows that parse leave it
  // empty.
  const char* error_part;
};

class AcceleratorParse : public testing::TestWithParam<AccelRow> {};

// A parsed accelerator must give the GTK form and still keep the text as the page wrote it. A
// refused one must name both the faulty part and the whole input: for "Ctrl+Banana" the message
// has to contain "Banana" and "Ctrl+Banana", each in quotes.
TEST_P(AcceleratorParse, GivesGtkSyntaxOrNamesTheFault) {
  const AccelRow& row = GetParam();
  auto parsed = PageAccelerator::parse(row.text);
  if (row.gtk) {
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value. The refusing branch uses gtk() the same way round.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->gtk(), row.gtk);
    EXPECT_EQ(parsed->text, row.text);
  } else {
    ASSERT_FALSE(parsed) << parsed->gtk();
    EXPECT_NE(parsed.error().find(row.error_part), std::string::npos) << parsed.error();
    EXPECT_NE(parsed.error().find(std::string("\"") + row.text + "\""), std::string::npos);
  }
}

// A plus sign is both separator and key: "Ctrl++" ends in the key and gives "<Control>plus", while
// "Ctrl++N" has nothing between its two separators and is refused. CmdOrCtrl becomes Control, but
// plain Cmd becomes Super. Letters come out in lower case, as in "<Control><Shift>n", and function
// keys are accepted at F24 and refused at F25.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcceleratorParse,
    testing::Values(AccelRow{"PrimaryShiftLetter", "CmdOrCtrl+Shift+N", "<Control><Shift>n", ""},
                    AccelRow{"CaseInsensitiveModifiers", "ctrl+ALT+q", "<Control><Alt>q", ""},
                    AccelRow{"CommandIsSuper", "Cmd+K", "<Super>k", ""},
                    AccelRow{"FunctionKeyAlone", "F5", "F5", ""},
                    AccelRow{"HighFunctionKey", "Shift+F24", "<Shift>F24", ""},
                    AccelRow{"PlusKey", "Ctrl++", "<Control>plus", ""},
                    AccelRow{"NamedKey", "Alt+PageDown", "<Alt>Page_Down", ""},
                    AccelRow{"ArrowKey", "CmdOrCtrl+ArrowUp", "<Control>Up", ""},
                    AccelRow{"Punctuation", "Ctrl+,", "<Control>comma", ""},
                    AccelRow{"Digit", "Alt+1", "<Alt>1", ""},
                    AccelRow{"UnknownModifier", "Hyper+N", nullptr, "\"Hyper\" is not a modifier"},
                    AccelRow{"UnknownKey", "Ctrl+Banana", nullptr, "unknown key \"Banana\""},
                    AccelRow{"FunctionKeyTooHigh", "F25", nullptr, "unknown key \"F25\""},
                    AccelRow{"OnlyModifiers", "Ctrl+Shift", nullptr, "no key"},
                    AccelRow{"Empty", "", nullptr, "no key"},
                    AccelRow{"DoublePlusInside", "Ctrl++N", nullptr, "empty part"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- kinds and predefined items -------------------------------------------------------

TEST(PageMenuNames, KindsAndPredefinedItemsRoundTrip) {
  for (Kind kind :
       {Kind::kMenu, Kind::kSubmenu, Kind::kItem, Kind::kCheck, Kind::kIcon, Kind::kPredefined}) {
    EXPECT_EQ(parse_page_menu_kind(page_menu_kind_name(kind)), kind);
  }
  // The name pages use need not resemble the enumerator: kItem is "MenuItem". The lower-case
  // "menu" names no kind.
  EXPECT_EQ(page_menu_kind_name(Kind::kItem), "MenuItem");
  EXPECT_FALSE(parse_page_menu_kind("menu"));
  EXPECT_EQ(parse_predefined_item("CloseWindow"), PredefinedItem::kCloseWindow);
  EXPECT_FALSE(parse_predefined_item("Print"));
  // The second argument is the product name, worked into the texts that mention it. A separator
  // has no text whatever the product is called.
  EXPECT_EQ(predefined_item_text(PredefinedItem::kQuit, "Cuspira"), "Quit Cuspira");
  EXPECT_EQ(predefined_item_text(PredefinedItem::kSeparator, "Cuspira"), "");
  EXPECT_FALSE(predefined_item_supported_on_linux(PredefinedItem::kServices));
  EXPECT_TRUE(predefined_item_supported_on_linux(PredefinedItem::kCopy));
}

TEST(PageMenuNames, PredefinedItemsAndDefaultMenuRolesMapBothWays) {
  // The two enums name some actions differently, so the mapping cannot go by spelling: kMaximize
  // pairs with kZoom, and kFullscreen with kToggleFullScreen.
  EXPECT_EQ(predefined_item_role(PredefinedItem::kMaximize), MenuRole::kZoom);
  EXPECT_EQ(predefined_item_role(PredefinedItem::kFullscreen), MenuRole::kToggleFullScreen);
  EXPECT_EQ(predefined_item_role(PredefinedItem::kSeparator), MenuRole::kNone);
  EXPECT_EQ(predefined_item_role(PredefinedItem::kShowAll), MenuRole::kNone);
  EXPECT_EQ(predefined_item_role(PredefinedItem::kBringAllToFront), MenuRole::kNone);
  EXPECT_EQ(predefined_item_for_role(MenuRole::kZoom), PredefinedItem::kMaximize);
  EXPECT_EQ(predefined_item_for_role(MenuRole::kServices), PredefinedItem::kServices);
  // Several predefined items have the role kNone, so it has no single item to map back to and
  // answers nothing. That is also why the loop below leaves it out.
  EXPECT_FALSE(predefined_item_for_role(MenuRole::kNone));
  for (MenuRole role :
       {MenuRole::kAbout, MenuRole::kServices, MenuRole::kHide, MenuRole::kHideOthers,
        MenuRole::kQuit, MenuRole::kCloseWindow, MenuRole::kUndo, MenuRole::kRedo, MenuRole::kCut,
        MenuRole::kCopy, MenuRole::kPaste, MenuRole::kSelectAll, MenuRole::kToggleFullScreen,
        MenuRole::kMinimize, MenuRole::kZoom}) {
    auto item = predefined_item_for_role(role);
    ASSERT_TRUE(item);
    // Going from role to item and back must end at the same role; two roles sharing one item would
    // fail here for at least one of them.
    EXPECT_EQ(predefined_item_role(*item), role);
  }
}

TEST(PageMenuNode, GeneratedIdsAreUniqueAndGivenIdsKeptVerbatim) {
  auto a = make(Kind::kItem, 1);
  auto b = make(Kind::kItem, 2);
  // Neither call gave an id, so both nodes carry generated ones.
  EXPECT_FALSE(a->id().empty());
  EXPECT_NE(a->id(), b->id());
  // Length, a character outside ASCII and a trailing newline must all survive: an id is an opaque
  // key that is neither cut, trimmed nor normalised.
  const std::string long_id(20000, 'x');
  EXPECT_EQ(make(Kind::kItem, 3, long_id + "\u00e9\n")->id(), long_id + "\u00e9\n");
}

// --- tree operations ------------------------------------------------------------------

struct TreeRow {
  const char* name;
  // Builds menu 1 with items 2, 3 (and more as the row needs), runs the operation and
  // returns its status.
  std::function<cuspira::Status(std::vector<NodePtr>& nodes)> run;
  // Compared after a refusal too, so a row with an error also states that the menu still holds
  // what it held before.
  std::vector<std::string> children_of_menu;  // ids of node 0's children afterwards
  const char* error;                          // nullptr: succeeds
};

class TreeOperations : public testing::TestWithParam<TreeRow> {};

// Each row gets fresh nodes, so rows cannot affect one another. The children are compared on both
// paths, which is how a half-finished operation that returned an error would be caught.
TEST_P(TreeOperations, ChangeTheChildrenOrRefuseWithoutChange) {
  const TreeRow& row = GetParam();
  // The index in this vector is one less than the resource id: n[4] in a row is the Check item "c"
  // with resource id 5, and messages speak of 5. Reordering the nodes would break both the rows
  // and their error texts.
  std::vector<NodePtr> nodes = {make(Kind::kMenu, 1, "menu"), make(Kind::kItem, 2, "a"),
                                make(Kind::kItem, 3, "b"),    make(Kind::kSubmenu, 4, "sub"),
                                make(Kind::kCheck, 5, "c"),   make(Kind::kMenu, 6, "other")};
  // The common starting point, which is why refused rows expect {"a", "b"}.
  ASSERT_TRUE(nodes[0]->append({nodes[1], nodes[2]}));
  cuspira::Status status = row.run(nodes);
  if (row.error) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), row.error);
  } else {
    ASSERT_TRUE(status) << status.error();
  }
  EXPECT_EQ(child_ids(*nodes[0]), row.children_of_menu);
}

// Insert positions count gaps, not items: with two children, 0 to 2 are valid, 2 means the end and
// 3 is refused. Errors are compared as whole strings, so rewording a message means changing its
// row here.
const TreeRow kTreeRows[] = {
    {"AppendKeepsOrder",
     [](auto& n) {
       // The batch keeps the order of the arguments, not of the resource ids: 5 goes in before 4.
       return n[0]->append({n[4], n[3]});
     },
     {"a", "b", "c", "sub"},
     nullptr},
    {"PrependPutsFirst", [](auto& n) { return n[0]->prepend({n[4]}); }, {"c", "a", "b"}, nullptr},
    {"InsertInTheMiddle",
     [](auto& n) { return n[0]->insert({n[4]}, 1); },
     {"a", "c", "b"},
     nullptr},
    {"InsertAtTheEnd", [](auto& n) { return n[0]->insert({n[4]}, 2); }, {"a", "b", "c"}, nullptr},
    {"InsertBeyondTheEnd",
     [](auto& n) { return n[0]->insert({n[4]}, 3); },
     {"a", "b"},
     "position 3 is out of range: resource id 1 has 2 items, so a position from 0 to 2 is "
     "expected"},
    {"AddToAnItem",
     [](auto& n) { return n[1]->append({n[4]}); },
     {"a", "b"},
     "resource id 2 is a MenuItem, which holds no items (only Menu and Submenu do)"},
    {"AddToItself",
     [](auto& n) { return n[3]->append({n[3]}); },
     {"a", "b"},
     "resource id 4 cannot be added to itself"},
    {"MakeACycle",
     [](auto& n) {
       // Builds sub > inner first, then tries to put sub into inner. Should the first append fail,
       // its own error is returned and does not match the expected cycle message, so the row
       // cannot pass by accident.
       auto inner = make(Kind::kSubmenu, 7, "inner");
       if (auto ok = n[3]->append({inner}); !ok) return ok;
       return inner->append({n[3]});
     },
     {"a", "b"},
     "resource id 4 contains resource id 7; adding it would make a cycle"},
    {"NestAMenu",
     [](auto& n) { return n[0]->append({n[5]}); },
     {"a", "b"},
     "resource id 6 is a Menu, which cannot be an item of another menu (use a Submenu)"},
    {"RefusedBatchAddsNothing",
     [](auto& n) {
       // The first node alone would be accepted; the second is a Menu and is not. Since "c" must
       // not appear afterwards, the whole batch has to be checked before the first node is linked.
       return n[0]->append({n[4], n[5]});
     },
     {"a", "b"},
     "resource id 6 is a Menu, which cannot be an item of another menu (use a Submenu)"},
    {"AddAClosedItem",
     [](auto& n) {
       // Closing comes first, so the refusal concerns a node that still exists in memory through
       // its shared pointer but is no longer open.
       n[4]->on_close();
       return n[0]->append({n[4]});
     },
     {"a", "b"},
     "resource id 5 was closed"},
    {"RemoveAChild", [](auto& n) { return n[0]->remove(*n[1]); }, {"b"}, nullptr},
    {"RemoveAStranger",
     [](auto& n) { return n[0]->remove(*n[4]); },
     {"a", "b"},
     "resource id 5 is not an item of resource id 1"},
    {"SameItemTwiceRemovesOne",
     [](auto& n) {
       // The same node may stand in a menu more than once. The children are now a, b, a; one
       // remove takes out the first occurrence and leaves b, a.
       if (auto ok = n[0]->append({n[1]}); !ok) return ok;
       return n[0]->remove(*n[1]);
     },
     {"b", "a"},
     nullptr},
    {"ClosingAnItemTakesItOutOfEveryMenu",
     [](auto& n) {
       // Item "a" now has two parents, the menu and the submenu. The lambda checks the submenu
       // after the close, and the shared comparison checks the menu, which is left with "b".
       if (auto ok = n[3]->append({n[1]}); !ok) return ok;
       n[1]->on_close();
       // The error branch is wrapped in Status explicitly because both branches of the conditional
       // need a common type.
       return n[3]->children().empty() ? cuspira::ok_status()
                                       : cuspira::Status(cuspira::Error{"still in submenu"});
     },
     {"b"},
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, TreeOperations, testing::ValuesIn(kTreeRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageMenuNode, RemoveAtAnswersTheRemovedNodeOrNothing) {
  auto menu = make(Kind::kMenu, 1);
  auto a = make(Kind::kItem, 2, "a");
  ASSERT_TRUE(menu->append({a}));
  // Position 1 is just past the end of a menu with one child.
  auto beyond = menu->remove_at(1);
  // Two levels of answer: the result itself succeeds, and the pointer inside it is null because
  // nothing was there. Asking a node that cannot hold children is an error instead, as the last
  // check shows.
  ASSERT_TRUE(beyond);
  EXPECT_EQ(*beyond, nullptr);
  auto removed = menu->remove_at(0);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, a);
  // Removal must undo the link in both directions; a parent left behind would keep the item
  // reporting its changes to a menu it is no longer in.
  EXPECT_TRUE(a->parents().empty());
  EXPECT_FALSE(a->remove_at(0)) << "an item has no positions";
}

TEST(PageMenuNode, FindSearchesDepthFirstInOrder) {
  auto menu = make(Kind::kMenu, 1);
  auto sub = make(Kind::kSubmenu, 2, "sub");
  // Two nodes share the id "twin", which the tree allows. The nested one wins although the other
  // sits directly in the menu, because sub comes first and is searched to the bottom before its
  // sibling.
  auto deep = make(Kind::kItem, 3, "twin");
  auto later = make(Kind::kItem, 4, "twin");
  ASSERT_TRUE(sub->append({deep}));
  ASSERT_TRUE(menu->append({sub, later}));
  EXPECT_EQ(menu->find("twin"), deep);
  EXPECT_EQ(menu->find("sub"), sub);
  EXPECT_EQ(menu->find("none"), nullptr);
  EXPECT_EQ(menu->find(menu->id()), nullptr) << "a menu is not below itself";
}

// --- properties per kind --------------------------------------------------------------

struct PropertyRow {
  const char* name;
  Kind kind;
  std::function<cuspira::Status(PageMenuNode&)> run;
  // The whole message expected, or nullptr when the kind has the property.
  const char* error;
};

class PropertiesByKind : public testing::TestWithParam<PropertyRow> {};

TEST_P(PropertiesByKind, ExistOnlyWhereTheKindHasThem) {
  const PropertyRow& row = GetParam();
  // The expected messages contain this resource id 9.
  auto node = make(row.kind, 9);
  cuspira::Status status = row.run(*node);
  if (row.error) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), row.error);
  } else {
    EXPECT_TRUE(status) << status.error();
  }
}

// Lets getters and setters share one row type. The test is whether the call succeeded, not the
// value it gave: an unchecked Check item still counts as success, and only the error text is
// carried over.
cuspira::Status as_status(const cuspira::Result<bool>& r) {
  if (!r) return cuspira::Error{r.error()};
  return cuspira::ok_status();
}

// The kind decides before the value does: clearing an icon with nullptr works on an Icon item but
// is refused on a plain item, though there is nothing to clear. Likewise an empty accelerator is
// refused on a Submenu.
const PropertyRow kPropertyRows[] = {
    {"CheckOnPlainItem", Kind::kItem, [](auto& n) { return as_status(n.checked()); },
     "resource id 9 is a MenuItem, which has no checked state (only Check items have one)"},
    {"SetCheckOnPlainItem", Kind::kItem, [](auto& n) { return n.set_checked(true); },
     "resource id 9 is a MenuItem, which has no checked state (only Check items have one)"},
    {"CheckOnCheck", Kind::kCheck, [](auto& n) { return n.set_checked(true); }, nullptr},
    {"TextOnMenu", Kind::kMenu, [](auto& n) { return n.set_text("x"); },
     "resource id 9 is a Menu, which has no text"},
    {"EnabledOnMenu", Kind::kMenu, [](auto& n) { return as_status(n.enabled()); },
     "resource id 9 is a Menu, which has no enabled state"},
    {"EnabledOnSubmenu", Kind::kSubmenu, [](auto& n) { return n.set_enabled(false); }, nullptr},
    {"AcceleratorOnSubmenu", Kind::kSubmenu,
     [](auto& n) { return n.set_accelerator(std::nullopt); },
     "resource id 9 is a Submenu, which has no accelerator"},
    {"IconOnPlainItem", Kind::kItem, [](auto& n) { return n.set_icon(nullptr); },
     "resource id 9 is a MenuItem, which has no icon (only Icon items have one)"},
    {"IconOnIcon", Kind::kIcon, [](auto& n) { return n.set_icon(nullptr); }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, PropertiesByKind, testing::ValuesIn(kPropertyRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- activation and notifications -----------------------------------------------------

TEST(PageMenuNode, ActivationRunsTheHandlerOnlyForEnabledOpenItems) {
  auto check = make(Kind::kCheck, 1, "check");
  std::vector<bool> seen_checked;
  // The handler reads the state through the node it is given, at the moment it runs, so the
  // recorded values show whether the toggle came before or after the call.
  check->set_activate_handler([&](PageMenuNode& n) { seen_checked.push_back(*n.checked()); });
  EXPECT_TRUE(check->activate());
  EXPECT_TRUE(check->activate());
  EXPECT_EQ(seen_checked, (std::vector<bool>{true, false})) << "a Check toggles before its handler";
  // A disabled item reports false and leaves the handler alone; the count staying at 2 confirms
  // the second half.
  ASSERT_TRUE(check->set_enabled(false));
  EXPECT_FALSE(check->activate());
  EXPECT_EQ(seen_checked.size(), 2u);

  auto menu = make(Kind::kMenu, 2);
  EXPECT_FALSE(menu->activate());
}

TEST(PageMenuNode, ClosingDropsTheHandlerAndWhatItOwns) {
  auto item = make(Kind::kItem, 1);
  auto owned = std::make_shared<int>(0);
  // Watches the value without keeping it alive. Once the local pointer is reset, the handler's
  // capture is the sole owner, so the watch expires exactly when the handler is destroyed.
  std::weak_ptr<int> watch = owned;
  item->set_activate_handler([owned](PageMenuNode&) { ++*owned; });
  owned.reset();
  int hooks = 0;
  item->set_close_hook([&](PageMenuNode&) { ++hooks; });
  item->on_close();
  // Closing twice must act once: the hook count stays at 1.
  item->on_close();
  EXPECT_TRUE(watch.expired()) << "the handler (and a channel it holds) must go with the item";
  EXPECT_EQ(hooks, 1);
  EXPECT_FALSE(item->activate());
}

// The item hangs under the bar by two paths, through left and through right. A change that simply
// climbed each path would reach the bar twice.
TEST(PageMenuNode, ChangesReachEveryMenuAboveOnce) {
  auto bar = make(Kind::kMenu, 1);
  auto left = make(Kind::kSubmenu, 2);
  auto right = make(Kind::kSubmenu, 3);
  auto shared = make(Kind::kItem, 4);
  ASSERT_TRUE(left->append({shared}));
  ASSERT_TRUE(right->append({shared}));
  ASSERT_TRUE(bar->append({left, right}));
  std::vector<std::pair<ResourceId, PageMenuChange>> at_bar;
  auto sub = bar->subscribe([&](const PageMenuNode& changed, PageMenuChange what) {
    // Records the node that changed, not the menu that was subscribed to, so an entry tells where
    // in the tree the change began.
    at_bar.push_back({changed.rid(), what});
  });
  ASSERT_TRUE(shared->set_text("new"));
  ASSERT_TRUE(shared->set_text("new"));  // unchanged: no notification
  // A structural change belongs to the menu whose children changed: the entry names right (3), not
  // the removed item (4).
  ASSERT_TRUE(right->remove(*shared));
  bar->unsubscribe(sub);
  // The item is still below the bar through left, so the silence here comes from the
  // unsubscription and not from the removal above.
  ASSERT_TRUE(shared->set_enabled(false));
  using C = PageMenuChange;
  EXPECT_EQ(at_bar, (std::vector<std::pair<ResourceId, C>>{{4, C::kText}, {3, C::kStructure}}));
}

TEST(PageMenuNode, SnapshotCopiesTheTree) {
  auto bar = make(Kind::kMenu, 1, "bar");
  auto sub = make(Kind::kSubmenu, 2, "sub");
  auto check = make(Kind::kCheck, 3, "check");
  ASSERT_TRUE(check->set_checked(true));
  ASSERT_TRUE(check->set_accelerator(*PageAccelerator::parse("Ctrl+K")));
  ASSERT_TRUE(sub->append({check}));
  ASSERT_TRUE(bar->append({sub}));
  // Taken before the text changes below, so the copy must go on saying "text 3" while the live
  // node says "later".
  PageMenuSnapshot shot = bar->snapshot();
  ASSERT_TRUE(check->set_text("later"));
  ASSERT_EQ(shot.children.size(), 1u);
  // The size check above covers the first level; at(0) throws if the second level is empty, where
  // an index would be undefined behaviour.
  const auto& c = shot.children[0].children.at(0);
  EXPECT_EQ(c.rid, 3u);
  EXPECT_EQ(c.id, "check");
  EXPECT_EQ(c.text, "text 3");
  EXPECT_TRUE(c.checked);
  ASSERT_TRUE(c.accelerator);
  EXPECT_EQ(c.accelerator->gtk(), "<Control>k");
  // The copy still leads back to its live node through a weak reference, so it can be locked as
  // long as the node exists and does not keep it alive.
  EXPECT_EQ(c.node.lock(), check);
}

}  // namespace
}  // namespace casement
