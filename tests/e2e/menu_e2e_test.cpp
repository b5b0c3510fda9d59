// The "menu" command group as the web app's page reaches it in the real window: a table
// of commands with their answers and error texts; a page menu installed as the
// application's menubar (read back over the exported org.gtk.Menus interface); items
// activated from outside through org.gtk.Actions deliver their ids on the page's channel;
// a Check item toggles; closing an item ends its channel; closing the page's menubar
// brings the default menu back.
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

std::string rid_text(const json& rid) { return std::to_string(rid.get<std::uint32_t>()); }

std::string action_list() { return gdbus_call(kAppObjectPath, "org.gtk.Actions.List"); }
// The top level of the application's menubar as exported over D-Bus.
std::string menubar() {
  return gdbus_call(std::string(kAppObjectPath) + "/menus/menubar",
                    "org.gtk.Menus.Start '[0, 1, 2, 3, 4, 5, 6, 7]'");
}

class MenuE2e : public DesktopE2eTest {};

TEST_F(MenuE2e, PageMenusAnswerShowAndDeliverActivations) {
  start_standin("menu-commands");
  start_program();
  auto table = wait_for_report("menu-table");
  ASSERT_TRUE(table) << "no report";
  const json& page = (*table)["report"];
  ASSERT_FALSE(page.contains("thrown")) << page.dump();
  const json& results = page["results"];
  const json& rids = page["rids"];
  const std::string item = rid_text(rids["item"]), check = rid_text(rids["check"]),
                    sub = rid_text(rids["sub"]), bar = rid_text(rids["menu"]),
                    nested = rid_text(rids["nested"]), outer = rid_text(rids["outer"]);

  struct Row {
    const char* name;
    json expected;
  };
  const Row rows[] = {
      {"newItem", ok({rids["item"], "<long>"})},
      {"newCheck", ok({rids["check"], "check-1"})},
      {"newSub", ok({rids["sub"], "sub"})},
      {"newMenu", ok({rids["menu"], "bar"})},
      {"get", ok({rids["nested"], "nested", "MenuItem"})},
      {"getMissing", ok(nullptr)},
      {"text", ok("Long &Item")},
      {"setText", ok(nullptr)},
      {"textAfter", ok("Long &Item 2")},
      {"textOfMenu", failed("resource id " + bar + " is a Menu, which has no text")},
      {"enabled", ok(true)},
      {"disable", ok(nullptr)},
      {"enabledAfter", ok(false)},
      {"enabledNotBool",
       failed(bad_args("enabled", "set_enabled", "expected a boolean, found a string"))},
      {"checked", ok(false)},
      {"checkedOfItem", failed("resource id " + item +
                               " is a MenuItem, which has no checked state (only Check items "
                               "have one)")},
      {"wrongKind", failed("resource id " + item + " has kind \"MenuItem\", expected \"Check\"")},
      {"unknownKind",
       failed(bad_args("kind", "text",
                       "unknown menu kind \"Thing\" (expected Menu, Submenu, MenuItem, Check, "
                       "Icon or Predefined)"))},
      {"missingRid", failed(bad_args("rid", "text", "missing required key rid"))},
      {"unknownRid", failed("resource id 999999 not found")},
      {"badAccel",
       failed(bad_args("accelerator", "set_accelerator",
                       "invalid accelerator \"Ctrl+Banana\": unknown key \"Banana\" (use a "
                       "letter, a digit, F1 to F24, a punctuation character or a key name such "
                       "as Space, Enter, Escape, Tab, Delete, PageUp, ArrowUp)"))},
      {"newBadAccel",
       failed(bad_args("options", "new",
                       "invalid accelerator \"Hyper+X\": \"Hyper\" is not a modifier (use "
                       "CmdOrCtrl, Ctrl, Cmd, Super, Alt or Shift)"))},
      {"newNestedBad",
       failed(bad_args("options", "new",
                       "items[1]: unknown predefined item \"Print\" (expected Separator, Copy, "
                       "Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, "
                       "Hide, HideOthers, ShowAll, BringAllToFront, CloseWindow, Quit, About or "
                       "Services)"))},
      {"newBadHandler",
       failed(
           bad_args("handler", "new", "expected a channel argument of the form __CHANNEL__:<id>"))},
      {"checkedOnItemOption",
       failed(bad_args("options", "new", "`checked` is only for Check items, not for a MenuItem"))},
      {"cycle", failed("resource id " + outer + " contains resource id " + sub +
                       "; adding it would make a cycle")},
      {"self", failed("resource id " + sub + " cannot be added to itself")},
      {"toItem", failed("resource id " + item +
                        " is a MenuItem, which holds no items (only Menu and Submenu do)")},
      {"menuInMenu", failed("resource id " + bar +
                            " is a Menu, which cannot be an item of another menu (use a "
                            "Submenu)")},
      {"badPair", failed(bad_args("items[0]", "append",
                                  "expected an item reference [rid, kind], found an array of "
                                  "another shape"))},
      {"prepend", ok(nullptr)},
      {"insertOut", failed("position 9 is out of range: resource id " + sub +
                           " has 5 items, so a position from 0 to 5 is expected")},
      {"removeAt", ok({rids["extra"], "extra", "MenuItem"})},
      {"removeAtBeyond", ok(nullptr)},
      {"remove", ok(nullptr)},
      {"removeAgain", failed("resource id " + nested + " is not an item of resource id " + sub)},
      {"insert", ok(nullptr)},
      {"predefinedQuitText", ok("Quit Cuspira")},
      {"predefinedUnknown",
       failed(bad_args("options", "new",
                       "unknown predefined item \"Print\" (expected Separator, Copy, Cut, "
                       "Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, "
                       "HideOthers, ShowAll, BringAllToFront, CloseWindow, Quit, About or "
                       "Services)"))},
      {"helpRole", ok(nullptr)},
      {"windowsRoleOnItem",
       failed("resource id " + item + " has kind \"MenuItem\", expected \"Submenu\"")},
      {"defaultTexts", ok({"Cuspira", "File", "Edit", "View", "Window", "Help"})},
      {"appMenu", ok(nullptr)},
      {"appMenuAgain", ok(rids["default"])},
      {"appMenuOfItem",
       failed("resource id " + item + " has kind \"MenuItem\", expected \"Menu\"")},
      {"windowMenu", ok(nullptr)},
      {"windowMenuAgain", ok(rids["menu"])},
      {"windowMenuNoWindow", failed("window \"other\" not found")},
      {"windowMenuOwn", ok(rids["menu"])},
      {"popupItem", failed(bad_args("kind", "popup", "only a Menu or Submenu can pop up"))},
      {"popupBadAt",
       failed(bad_args("at", "popup", "expected {x, y} in logical pixels, found an object"))},
      {"setIcon", ok(nullptr)},
      {"setIconBack", ok(nullptr)},
      {"setIconOnItem", failed("resource id " + item +
                               " is a MenuItem, which has no icon (only Icon items have one)")},
      {"appendIcon", ok(nullptr)},
      {"liveText", ok(nullptr)},
      {"checkAccel", ok(nullptr)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(results[row.name], row.expected) << row.name;
  }
  ASSERT_TRUE(results["items"]["ok"]) << results["items"].dump();
  const json& items = results["items"]["value"];
  ASSERT_EQ(items.size(), 4u) << items.dump();
  EXPECT_EQ(items[0], json({rids["item"], "<long>", "MenuItem"}));
  EXPECT_EQ(items[1], json({rids["check"], "check-1", "Check"}));
  EXPECT_EQ(items[2][2], "Predefined");
  EXPECT_EQ(items[3], json({rids["nested"], "nested", "MenuItem"}));
  EXPECT_EQ(results["itemsAfter"]["value"].size(), 4u) << results["itemsAfter"].dump();
  EXPECT_EQ(results["itemsAfter"]["value"][2], json({rids["nested"], "nested", "MenuItem"}));
  EXPECT_TRUE(results["predefined"]["ok"]) << results["predefined"].dump();
  EXPECT_TRUE(results["image"]["ok"]) << results["image"].dump();

  // The page's menu is the application's menubar, with the title it was given while shown.
  const std::string shown = menubar();
  EXPECT_NE(shown.find("'Page _Live'"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Page _File"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Window Only"), std::string::npos) << "a window menubar stays its own";
  // The Icon item is in the menubar's model with its label, its action and its image.
  const auto pic = shown.find("'label': <'Pic'>");
  ASSERT_NE(pic, std::string::npos) << shown;
  const auto pic_start = shown.rfind('{', pic);
  const std::string pic_entry = shown.substr(pic_start, shown.find('}', pic) - pic_start);
  EXPECT_NE(pic_entry.find("'icon'"), std::string::npos) << pic_entry;
  EXPECT_EQ(pic_entry.find("'custom'"), std::string::npos) << pic_entry;
  const std::string actions = action_list();
  EXPECT_NE(actions.find("'menu-item-" + item + "'"), std::string::npos) << actions;
  // The disabled item's action is disabled too.
  const std::string nested_action =
      gdbus_call(kAppObjectPath, "org.gtk.Actions.Describe 'menu-item-" + nested + "'");
  EXPECT_EQ(nested_action.rfind("((false,", 0), 0u) << nested_action;

  // An activation from outside reaches the page with the item's id, byte for byte.
  EXPECT_EQ(activate_action("menu-item-" + item), "()\n");
  auto activated = wait_for_report("menu-item-activated");
  ASSERT_TRUE(activated);
  EXPECT_EQ((*activated)["report"]["verbatim"], true) << (*activated)["report"].dump();
  EXPECT_EQ((*activated)["report"]["index"], 0);
  // The page closes the item: its channel ends after its one message.
  auto ended = wait_for_report("menu-item-ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["report"]["messages"],
            json::parse(R"([{"message":"<long>","index":0},{"end":true,"index":1}])"));
  EXPECT_EQ(action_list().find("'menu-item-" + item + "'"), std::string::npos)
      << "a closed item leaves no action behind";

  // The window's own menubar answers its shortcut.
  ASSERT_TRUE(wait_for_window());
  ASSERT_TRUE(x().key("ctrl+shift+u"));
  auto window_item = wait_for_report("menu-window-item");
  ASSERT_TRUE(window_item);
  EXPECT_EQ((*window_item)["report"]["message"], "win-only");

  // A Check item toggles before its handler runs; here its shortcut activates it, as the
  // menubar's accelerators answer in the window.
  ASSERT_TRUE(x().key("ctrl+shift+j"));
  auto toggled = wait_for_report("menu-check-activated");
  ASSERT_TRUE(toggled);
  EXPECT_EQ((*toggled)["report"]["message"], "check-1");
  EXPECT_EQ((*toggled)["report"]["checked"], ok(true));
  const std::string check_action =
      gdbus_call(kAppObjectPath, "org.gtk.Actions.Describe 'menu-item-" + check + "'");
  EXPECT_NE(check_action.find("[<true>]"), std::string::npos) << check_action;

  // Closing the page's menubar brings back the default menu.
  auto closed = wait_for_report("menu-bar-closed");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["report"]["restored"], ok(rids["menu"]));
  EXPECT_EQ((*closed)["report"]["reset"], ok(nullptr));
  EXPECT_EQ((*closed)["report"]["closed"], ok(nullptr));
  EXPECT_EQ((*closed)["report"]["popup"], ok(nullptr));
  // A state set from outside reaches the item.
  EXPECT_EQ(gdbus_call(kAppObjectPath,
                       "org.gtk.Actions.SetState 'menu-item-" + check + "' '<false>' '{}'"),
            "()\n");
  EXPECT_TRUE(wait_for_report("menu-check-cleared"));
  const std::string restored = menubar();
  EXPECT_EQ(restored.find("Page _File"), std::string::npos) << restored;
  EXPECT_NE(restored.find("Edit"), std::string::npos) << restored;

  // Escape closes the popup (an open popup is a window of its own); the program then ends
  // cleanly with page menus and a window menubar about.
  ASSERT_TRUE(x().key("Escape"));
  auto status = close_and_wait();
  ASSERT_TRUE(status && status->exited && status->code == 0)
      << (status ? status->describe() : "still running");
}

}  // namespace
}  // namespace cuspira::e2e
