// The "tray" command group in the real window. The end-to-end D-Bus session has no
// status area, so `tray|new` gives the no-status-area error there; with a stand-in status
// area (a StatusNotifierWatcher run by this driver on the same session bus) the page's
// icon registers, shows its title, tooltip and pixels over the bus, and a click on it
// reaches the page's handler.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/status_area_stand_in.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

// The full error text, compared exactly, so a change of wording in the program has to be made here
// too.
constexpr std::string_view kNoArea =
    "no status area: this desktop session offers no StatusNotifierWatcher";

class TrayE2e : public DesktopE2eTest {};

// The page makes all the calls itself and sends the outcomes in one report, keyed by case name;
// this side only compares them with the table.
TEST_F(TrayE2e, WithoutAStatusAreaNewFailsAndArgumentsAreChecked) {
  start_standin("tray-no-area");
  start_program();
  auto report = wait_for_report("tray-no-area");
  ASSERT_TRUE(report) << "no report";
  const json& page = (*report)["report"];
  ASSERT_FALSE(page.contains("thrown")) << page.dump();
  struct Row {
    const char* name;
    json expected;
  };
  const Row rows[] = {
      {"newNoArea", failed(std::string(kNoArea))},
      {"wrapperNoArea", failed(std::string(kNoArea))},
      {"newBadOptions", failed(bad_args("options", "new", "expected an object, found a string"))},
      {"newBadIcon",
       failed(
           bad_args("options", "new",
                    "field `icon`: expected a resource id from 1 to 4294967295, found a string"))},
      {"newBadHandler",
       failed(
           bad_args("handler", "new", "expected a channel argument of the form __CHANNEL__:<id>"))},
      {"getUnknown", ok(nullptr)},
      {"getNoId", failed(bad_args("id", "get_by_id", "missing required key id"))},
      {"removeUnknown", ok(nullptr)},
      {"setTitleUnknownRid", failed("resource id 999 not found")},
      {"setVisibleNoRid", failed(bad_args("rid", "set_visible", "missing required key rid"))},
  };
  // EXPECT rather than ASSERT, so one run shows each case that differs, labelled with its name.
  for (const Row& row : rows) EXPECT_EQ(page["results"][row.name], row.expected) << row.name;
}

// The driver's connection to the session bus, taken once per test.
class SessionBus {
 public:
  // Errors are not kept: without a session bus the pointer is null, which the test checks through
  // get() before using it.
  SessionBus() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
  ~SessionBus() {
    if (bus_) g_object_unref(bus_);
  }
  // The object owns one reference to the connection; a copy would release that same reference a
  // second time.
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Borrowed: the pointer is good only while this object lives, and the caller must not unref it.
  GDBusConnection* get() const { return bus_; }

 private:
  GDBusConnection* bus_;
};

// Reads an item property as the status area would; nullptr when the call fails.
GVariant* item_property(GDBusConnection* bus, const std::string& service, const char* name) {
  // The call blocks for at most 5 s. A reply of another type than `(v)` counts as a failed call
  // and gives nullptr as well.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, service.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Unwraps the variant and takes a new reference, so the value outlives the reply; the caller has
  // to unref it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::string text_property(GDBusConnection* bus, const std::string& service, const char* name) {
  GVariant* value = item_property(bus, service, name);
  // A marker instead of a null string, so a failed call shows up as an ordinary mismatch in the
  // comparison.
  if (!value) return "<no answer>";
  // The string belongs to the value, so it is copied before the value is released.
  std::string out = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return out;
}

TEST_F(TrayE2e, WithAStatusAreaTheIconRegistersShowsItselfAndReportsClicks) {
  // Stands before start_program so that the status area is already on the bus when the page
  // creates its icon.
  cuspira::testing::StandInStatusArea watcher;
  const SessionBus session;
  ASSERT_TRUE(session.get()) << "no session bus";
  GDBusConnection* bus = session.get();
  start_standin("tray-area");
  start_program();
  auto created = wait_for_report("tray-created");
  ASSERT_TRUE(created) << "no report";
  const json& page = (*created)["report"];
  ASSERT_FALSE(page.contains("thrown")) << page.dump();
  EXPECT_EQ(page["id"], "main-tray");
  EXPECT_EQ(page["found"], ok(page["rid"]));
  EXPECT_EQ(page["duplicate"], failed("a tray icon with id `main-tray` already exists"));

  // The page's report and the icon's registration travel by different routes, so either may come
  // first. An empty list becomes nullopt, which keeps the poll going.
  auto services = poll_until<std::vector<std::string>>(kWait, [&] {
    auto names = watcher.registered();
    return names.empty() ? std::nullopt : std::optional(names);
  });
  ASSERT_TRUE(services) << "the icon never registered";
  // This bus name is the destination of the item and menu calls below, and the name whose owner
  // must be gone at the end.
  const std::string service = services->front();
  EXPECT_EQ(text_property(bus, service, "Title"), "Cuspira");
  EXPECT_EQ(text_property(bus, service, "Id"), "main-tray");
  EXPECT_EQ(text_property(bus, service, "Status"), "Active");
  GVariant* tip = item_property(bus, service, "ToolTip");
  ASSERT_TRUE(tip);
  const char* tip_title = nullptr;
  // `&s` points into tip without copying, so tip is released only after the comparison. The null
  // arguments skip the icon name, the pixmaps and the longer text.
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, nullptr);
  EXPECT_STREQ(tip_title, "All synced");
  g_variant_unref(tip);
  GVariant* pixmaps = item_property(bus, service, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  GVariant* bytes = nullptr;
  // `@ay` hands out a new reference to the pixel bytes, released separately from the pixmap list.
  g_variant_get_child(pixmaps, 0, "(ii@ay)", nullptr, nullptr, &bytes);
  gsize n = 0;
  auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  // Four bytes are a single pixel in the protocol's ARGB order, alpha first: alpha 128, then red
  // 17, green 34 and blue 51.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + n),
            (std::vector<std::uint8_t>{128, 17, 34, 51}));
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);

  // Activate carries only the coordinates 5 and 6, which must come back as the event's position;
  // the button and its state are filled in on the program's side.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
      g_variant_new("(ii)", 5, 6), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  auto event = wait_for_report("tray-event");
  ASSERT_TRUE(event) << "the click never reached the page";
  EXPECT_EQ((*event)["report"]["event"], (json{{"type", "Click"},
                                               {"id", "main-tray"},
                                               {"button", "Left"},
                                               {"buttonState", "Up"},
                                               {"position", {{"x", 5}, {"y", 6}}}}));

  // The page's menu: exported at /MenuBar; a click from the status area runs the item.
  EXPECT_EQ(page["setMenu"], ok(nullptr));
  // Resource ids are handed out at run time, so the expected message is built from the id the page
  // reported for its menu item.
  EXPECT_EQ(page["setMenuNotMenu"],
            failed("resource id " + std::to_string(page["openRid"].get<int>()) +
                   " has kind \"MenuItem\", expected \"Menu\""));
  EXPECT_EQ(text_property(bus, service, "Menu"), "/MenuBar");
  const char* names[] = {"label", nullptr};
  // Asks for the layout from the root item 0 at full depth (-1), with `label` as the only
  // property.
  reply = g_dbus_connection_call_sync(bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                      "GetLayout", g_variant_new("(ii^as)", 0, -1, names), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(reply);
  gchar* printed = g_variant_print(reply, FALSE);
  // Matching printed text works because type annotations are off and only the label was asked for,
  // which leaves one entry between the braces.
  EXPECT_NE(std::string(printed).find("(1, {'label': <'_Open'>}"), std::string::npos) << printed;
  g_free(printed);
  g_variant_unref(reply);
  // Item 1 is the id the layout above gave for `_Open`; the page answers with its own id for the
  // item, `open`.
  reply = g_dbus_connection_call_sync(
      bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  auto item = wait_for_report("tray-menu-item");
  ASSERT_TRUE(item) << "the menu click never reached the page";
  EXPECT_EQ((*item)["report"]["id"], "open");

  // Quitting takes the icon off the bus: its name has no owner any more. The bus tells
  // the status area so in its own time, so wait until it has.
  auto status = close_and_wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
  // Gives true or nullopt, never false: poll_until takes nullopt as "not yet" and tries again
  // until kWait is over.
  const auto vanished = [&]() -> std::optional<bool> {
    for (const auto& name : watcher.vanished()) {
      if (name == service) return true;
    }
    return std::nullopt;
  };
  // A timeout here does not fail the test by itself; it only adds a note to the message. The bus's
  // own answer to NameHasOwner decides.
  const bool seen_to_vanish = poll_until<bool>(kWait, vanished).has_value();
  reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner",
                                      g_variant_new("(s)", service.c_str()), G_VARIANT_TYPE("(b)"),
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(reply);
  // `b` writes a gboolean, which is wider than a C++ bool. Starting at TRUE means that only an
  // actual answer of "no owner" can pass.
  gboolean owned = TRUE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  EXPECT_FALSE(owned) << service << " still on the bus"
                      << (seen_to_vanish ? "" : " (the status area never saw it go)");
}

}  // namespace
}  // namespace cuspira::e2e
