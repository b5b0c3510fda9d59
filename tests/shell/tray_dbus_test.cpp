// Status-area icons on a real session bus (run under dbus-run-session): a stand-in
// status area (a StatusNotifierWatcher on its own thread and connection) receives the
// registration, and a host connection reads the item's properties, calls its methods
// and its menu, and watches its signals, as a desktop's status area would.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/page_menu.h"
#include "shell/tray.h"
#include "tests/support/main_loop.h"
#include "tests/support/status_area_stand_in.h"

namespace casement {
namespace {

using namespace std::chrono_literals;

// Runs the main thread's loop (where the icon answers) until `done` or 5 s.
bool spin_until(const std::function<bool()>& done) {
  return cuspira::testing::spin_until(done, 5s);
}

using FakeWatcher = cuspira::testing::StandInStatusArea;

// The host side: calls the item on the main thread's loop, so the icon can answer.
class Host {
 public:
  Host() : bus_(cuspira::testing::new_session_connection()) {}
  ~Host() {
    // The subscriptions hold raw pointers into counters_, so they end here, before the members are
    // destroyed.
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  // The reply of a method call, or nullptr with `error` set.
  GVariant* call(const std::string& service, const char* path, const char* interface,
                 const char* method, GVariant* args, std::string* error = nullptr) {
    // Lives on this stack frame while the callback writes into it, so call must not return before
    // the callback has run.
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
      std::string error;
    } pending;
    // The call is asynchronous because the icon answers on this same thread: a blocking call would
    // stop the loop that has to produce the reply. The limit of 3000 ms is shorter than the 5 s of
    // spin_until, so an item that stays silent ends as an error in the callback while pending
    // still exists. A floating args is consumed by the call, so callers do not release it.
    g_dbus_connection_call(
        bus_, service.c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* e = nullptr;
          // On success this is a reference that passes to the caller, who must unref it. On
          // failure it is null and e holds the message.
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
          if (e) p->error = e->message;
          g_clear_error(&e);
          p->done = true;
        },
        &pending);
    spin_until([&] { return pending.done; });
    // After a success this clears the caller's text, since pending.error is then empty.
    if (error) *error = pending.error;
    return pending.reply;
  }
  // The item property `name`, unwrapped from its variant.
  GVariant* property(const std::string& service, const char* name) {
    GVariant* reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Get answers with a tuple around a variant. The value unpacked here is a reference of its
    // own, so it outlives the reply released below and belongs to the caller.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  // Counts signals named `member` from `service`; the count lives as long as the host.
  // A text argument goes to `last_arg`, a revision (LayoutUpdated) to `last_revision`.
  int* count_signals(const std::string& service, const char* member, std::string* last_arg,
                     std::uint32_t* last_revision = nullptr) {
    // Allocated on its own so that its address stays the same when counters_ grows: the callback
    // and the returned pointer both refer into it.
    auto counter = std::make_unique<Counter>();
    counter->last_arg = last_arg;
    counter->last_revision = last_revision;
    int* count = &counter->count;
    // Interface, object path and first argument are left open, so signals of the item and of its
    // menu are both matched by sender and member name alone.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, service.c_str(), nullptr, member, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args,
           gpointer data) {
          auto* c = static_cast<Counter*>(data);
          ++c->count;
          // The type is checked first because g_variant_get requires a matching format. Signals
          // with other arguments are merely counted.
          if (c->last_arg && g_variant_is_of_type(args, G_VARIANT_TYPE("(s)"))) {
            const char* text = nullptr;
            // The text is borrowed from args, which is why it is copied into last_arg at once.
            g_variant_get(args, "(&s)", &text);
            *c->last_arg = text;
          }
          if (c->last_revision && g_variant_is_of_type(args, G_VARIANT_TYPE("(ui)"))) {
            // The second number, the parent whose layout changed, is skipped.
            g_variant_get(args, "(ui)", c->last_revision, nullptr);
          }
        },
        counter.get(), nullptr));
    counters_.push_back(std::move(counter));
    return count;
  }

 private:
  // Either pointer may be null. Otherwise it names a variable of the test, which must still exist
  // whenever the loop delivers a signal.
  struct Counter {
    int count = 0;
    std::string* last_arg = nullptr;
    std::uint32_t* last_revision = nullptr;
  };
  // Owned by the host: the destructor closes it and drops the reference.
  GDBusConnection* bus_;
  std::vector<guint> subscriptions_;
  std::vector<std::unique_ptr<Counter>> counters_;
};

std::string text_of(GVariant* value) {
  std::string out = value ? g_variant_get_string(value, nullptr) : "<none>";
  if (value) g_variant_unref(value);
  return out;
}

TrayIconSpec spec_named(std::string id) {
  TrayIconSpec spec;
  spec.id = std::move(id);
  return spec;
}

std::shared_ptr<PageMenuNode> menu_node(PageMenuKind kind, std::string text) {
  PageMenuNode::Options options;
  options.text = std::move(text);
  return PageMenuNode::create(kind, std::move(options));
}

struct Recorded {
  std::vector<tray::Event> events;
};

// The event sink keeps a reference to recorded. Each test therefore declares its Recorded before
// the icon, so that it is destroyed after it.
cuspira::Result<std::shared_ptr<TrayIcon>> make_icon(Recorded& recorded, TrayIconSpec spec) {
  return TrayIcon::create(
      std::move(spec), [&recorded](const tray::Event& event) { recorded.events.push_back(event); });
}

TEST(TrayDbus, WithoutAStatusAreaNewFailsWithTheNoStatusAreaText) {
  Recorded recorded;
  auto icon = make_icon(recorded, spec_named("t"));
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), tray::kNoStatusAreaError);
}

TEST(TrayDbus, RegistersAndAnswersPropertiesMethodsAndSignals) {
  // Has to exist before the icon, because creation fails without a status area.
  FakeWatcher watcher;
  Recorded recorded;
  TrayIconSpec spec;
  spec.id = "sync-tray";
  spec.title = "Cuspira";
  spec.tooltip = "All synced";
  // One pixel with red 0x11, green 0x22, blue 0x33 and alpha 0x80. On the bus alpha comes first,
  // so the bytes read back below are 80 11 22 33.
  spec.icon = tray::pixmap_from_rgba(std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x80}, 1, 1);
  auto icon = make_icon(recorded, spec);
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  const std::string service = watcher.registered().front();
  EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-", 0), 0u) << service;

  Host host;
  struct TextRow {
    const char* property;
    const char* expected;
  };
  const TextRow texts[] = {
      {"Id", "sync-tray"},  {"Title", "Cuspira"}, {"Category", "ApplicationStatus"},
      {"Status", "Active"}, {"IconName", ""},     {"Menu", "/NO_DBUSMENU"}};
  for (const auto& row : texts) {
    EXPECT_EQ(text_of(host.property(service, row.property)), row.expected) << row.property;
  }
  GVariant* pixmaps = host.property(service, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  std::int32_t w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  gsize n = 0;
  // The array is borrowed from bytes and has to be compared before that is released.
  auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + n),
            (std::vector<std::uint8_t>{0x80, 0x11, 0x22, 0x33}));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
  GVariant* tip = host.property(service, "ToolTip");
  ASSERT_TRUE(tip);
  const char *tip_title = nullptr, *tip_text = nullptr;
  // The tooltip is a tuple of icon name, icon pixmaps, title and text. The first two are skipped,
  // and the spec's tooltip is expected as the title. Both strings are borrowed from tip, hence the
  // unref after the check.
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, &tip_text);
  EXPECT_STREQ(tip_title, "All synced");
  g_variant_unref(tip);

  // Clicks and scrolls reach the event sink.
  struct MethodRow {
    const char* method;
    // A floating reference that the call consumes, so a row can be sent only once.
    GVariant* args;
    const char* button;
  };
  const MethodRow methods[] = {{"Activate", g_variant_new("(ii)", 10, 20), "Left"},
                               {"ContextMenu", g_variant_new("(ii)", 30, 40), "Right"},
                               {"Scroll", g_variant_new("(is)", 2, "vertical"), ""}};
  for (const auto& row : methods) {
    std::string error;
    GVariant* reply = host.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                row.method, row.args, &error);
    ASSERT_TRUE(reply) << row.method << ": " << error;
    g_variant_unref(reply);
  }
  // No waiting is needed: each event must have reached the sink by the time its method's reply is
  // in. The order is that of the rows.
  ASSERT_EQ(recorded.events.size(), 3u);
  // The position is the pair of numbers passed to Activate.
  EXPECT_EQ(tray::event_json("x", recorded.events[0])["position"],
            (nlohmann::json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(recorded.events[0].button, "Left");
  EXPECT_EQ(recorded.events[1].button, "Right");
  EXPECT_EQ(recorded.events[2].kind, tray::Event::Kind::kScroll);
  EXPECT_EQ(recorded.events[2].delta, 2);

  // Hiding the icon: Status becomes Passive and NewStatus says so.
  std::string status_arg;
  int* new_status = host.count_signals(service, "NewStatus", &status_arg);
  int* new_title = host.count_signals(service, "NewTitle", nullptr);
  // The bus handles one connection's messages in order, so once this later call is answered the
  // match rules sent before it are active. Without it the first signals could be missed.
  text_of(host.property(service, "Id"));  // a round trip: the subscriptions are in place
  (*icon)->set_visible(false);
  (*icon)->set_title(std::string("Paused"));
  ASSERT_TRUE(spin_until([&] { return *new_status == 1 && *new_title == 1; }));
  EXPECT_EQ(status_arg, "Passive");
  EXPECT_EQ(text_of(host.property(service, "Status")), "Passive");
  EXPECT_EQ(text_of(host.property(service, "Title")), "Paused");

  // Closing takes the item off the bus.
  (*icon)->on_close();
  ASSERT_TRUE(spin_until([&] {
    for (const auto& name : watcher.vanished()) {
      if (name == service) return true;
    }
    return false;
  }));
}

TEST(TrayDbus, RegistersAgainWithAStatusAreaThatAppearsLater) {
  Recorded recorded;
  auto first = std::make_unique<FakeWatcher>();
  auto icon = make_icon(recorded, spec_named("again"));
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(spin_until([&] { return !first->registered().empty(); }));
  // Ends the first status area while the icon lives on. The second one starts with an empty list,
  // so any entry in it is a new registration, made without a call on the icon.
  first.reset();
  FakeWatcher second;
  ASSERT_TRUE(spin_until([&] { return !second.registered().empty(); }));
}

TEST(TrayDbus, MenuLayoutAndClicksReachThePageMenu) {
  FakeWatcher watcher;
  auto menu = menu_node(PageMenuKind::kMenu, "");
  auto quit = menu_node(PageMenuKind::kItem, "&Quit");
  auto check = menu_node(PageMenuKind::kCheck, "Sync");
  // Item ids follow the order of appending: Quit becomes 1, Sync 2 and the Logo added later 3,
  // while 0 is the root. The calls below rely on these numbers.
  ASSERT_TRUE(menu->append({quit, check}));
  int activated = 0;
  quit->set_activate_handler([&](PageMenuNode&) { ++activated; });
  Recorded recorded;
  TrayIconSpec spec;
  spec.id = "menu-tray";
  spec.menu = menu;
  auto icon = make_icon(recorded, spec);
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  const std::string service = watcher.registered().front();
  Host host;
  EXPECT_EQ(text_of(host.property(service, "Menu")), "/MenuBar");
  GVariant* is_menu = host.property(service, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_TRUE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);

  // The null entry ends the list for the "^as" format.
  const char* names[] = {"label", nullptr};
  // Starts at the root, id 0, and a depth of -1 asks for all levels.
  GVariant* layout = host.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, names));
  ASSERT_TRUE(layout);
  gchar* printed = g_variant_print(layout, FALSE);
  // Page menus mark the access key with "&", the bus menu protocol with "_", so "&Quit" must
  // arrive as "_Quit".
  EXPECT_NE(std::string(printed).find("'label': <'_Quit'>"), std::string::npos) << printed;
  EXPECT_NE(std::string(printed).find("'label': <'Sync'>"), std::string::npos) << printed;
  g_free(printed);
  g_variant_unref(layout);

  int* updated = host.count_signals(service, "ItemsPropertiesUpdated", nullptr);
  // The arguments are item id, event name, event data and timestamp. The data variant is floating
  // and is consumed with the tuple.
  GVariant* reply = host.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  // Checked right after the reply, so the handler has to run before the icon answers.
  EXPECT_EQ(activated, 1);
  // Clicking the check item flips it and tells the hosts.
  reply = host.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  // The check item has no handler here; the click itself changes its state.
  EXPECT_TRUE(*check->checked());
  EXPECT_TRUE(spin_until([&] { return *updated >= 1; }));

  // Every item when no ids are asked for; icon items carry PNG bytes.
  reply = host.call(
      service, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
      g_variant_new("(@ai^as)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), names));
  ASSERT_TRUE(reply);
  GVariant* groups = g_variant_get_child_value(reply, 0);
  // Quit and Sync; the root is not counted as an item.
  EXPECT_EQ(g_variant_n_children(groups), 2u);
  g_variant_unref(groups);
  g_variant_unref(reply);

  // A new item changes the layout: LayoutUpdated, and the new layout has it.
  int* relayout = host.count_signals(service, "LayoutUpdated", nullptr);
  auto logo = menu_node(PageMenuKind::kIcon, "Logo");
  ASSERT_TRUE(logo->set_icon(*Image::from_rgba({255, 0, 0, 255}, 1, 1)));
  ASSERT_TRUE(menu->append({logo}));
  EXPECT_TRUE(spin_until([&] { return *relayout >= 1; }));
  const char* icon_data[] = {"icon-data", nullptr};
  reply = host.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
                    g_variant_new("(is)", 3, icon_data[0]));
  ASSERT_TRUE(reply);
  GVariant* png = nullptr;
  g_variant_get(reply, "(v)", &png);
  gsize png_size = 0;
  auto* png_bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(png, &png_size, 1));
  // A PNG file opens with a signature of 8 bytes, so a real image must be longer. The first byte
  // is not a letter, and the check below therefore starts at the second, where "PNG" stands.
  ASSERT_GT(png_size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png_bytes) + 1, 3), "PNG");
  g_variant_unref(png);
  g_variant_unref(reply);

  std::string error;
  reply = host.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0u), &error);
  EXPECT_FALSE(reply);
  // Searched for rather than compared in full, since GDBus puts the error's name in front of the
  // message.
  EXPECT_NE(error.find("no menu item with id 99"), std::string::npos) << error;

  // Taking the menu away points the item at no menu.
  (*icon)->set_menu(nullptr);
  EXPECT_EQ(text_of(host.property(service, "Menu")), "/NO_DBUSMENU");
  (*icon)->on_close();
}

// The whole layout under `parent` with only the properties `names`, printed; "<none>" when
// the call fails. `revision` receives the layout's revision.
std::string printed_layout(Host& host, const std::string& service, std::int32_t parent,
                           const char* const* names, std::uint32_t* revision = nullptr) {
  // A negative depth fetches all levels below parent.
  GVariant* reply = host.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii^as)", parent, -1, names));
  if (!reply) return "<none>";
  // Only the number is taken; the tree, given as a type with a null target, is skipped.
  if (revision) g_variant_get(reply, "(u@(ia{sv}av))", revision, nullptr);
  gchar* printed = g_variant_print(reply, FALSE);
  std::string out = printed;
  g_free(printed);
  g_variant_unref(reply);
  return out;
}

TEST(TrayDbus, RemovingAnAcceleratorOrIconSendsANewLayout) {
  FakeWatcher watcher;
  auto menu = menu_node(PageMenuKind::kMenu, "");
  auto open = menu_node(PageMenuKind::kItem, "Open");
  auto logo = menu_node(PageMenuKind::kIcon, "Logo");
  ASSERT_TRUE(open->set_accelerator(*PageAccelerator::parse("Ctrl+O")));
  ASSERT_TRUE(logo->set_icon(*Image::from_rgba({255, 0, 0, 255}, 1, 1)));
  ASSERT_TRUE(menu->append({open, logo}));
  Recorded recorded;
  TrayIconSpec spec = spec_named("shortcut-tray");
  spec.menu = menu;
  auto icon = make_icon(recorded, spec);
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  const std::string service = watcher.registered().front();
  Host host;
  // Limits the replies to these two properties, so that a name missing from the printed text means
  // that no item has the property.
  const char* names[] = {"shortcut", "icon-data", nullptr};
  std::uint32_t first = 0;
  std::string before = printed_layout(host, service, 0, names, &first);
  EXPECT_NE(before.find("'shortcut'"), std::string::npos) << before;
  EXPECT_NE(before.find("'icon-data'"), std::string::npos) << before;

  // A host keeps a property until told it is gone; a new layout tells it.
  std::uint32_t revision = 0;
  // Subscribed after the first layout was read, so the counter covers just the two removals below.
  int* relayout = host.count_signals(service, "LayoutUpdated", nullptr, &revision);
  text_of(host.property(service, "Id"));  // a round trip: the subscription is in place
  ASSERT_TRUE(open->set_accelerator(std::nullopt));
  ASSERT_TRUE(spin_until([&] { return *relayout == 1; }));
  // The number must grow with the change, so that a host can tell the new layout from the one it
  // already read as first.
  EXPECT_GT(revision, first);
  ASSERT_TRUE(logo->set_icon(nullptr));
  // The counter is still at 1 from the accelerator, so removing the icon has to bring a signal of
  // its own.
  ASSERT_TRUE(spin_until([&] { return *relayout == 2; }));
  std::string after = printed_layout(host, service, 0, names);
  EXPECT_EQ(after.find("'shortcut'"), std::string::npos) << after;
  EXPECT_EQ(after.find("'icon-data'"), std::string::npos) << after;
  (*icon)->on_close();
}

TEST(TrayDbus, SwitchingMenusSendsTheNewLayoutWithAHigherRevision) {
  FakeWatcher watcher;
  auto first_menu = menu_node(PageMenuKind::kMenu, "");
  ASSERT_TRUE(first_menu->append({menu_node(PageMenuKind::kItem, "Alpha")}));
  auto second_menu = menu_node(PageMenuKind::kMenu, "");
  ASSERT_TRUE(second_menu->append({menu_node(PageMenuKind::kItem, "Beta")}));
  Recorded recorded;
  TrayIconSpec spec = spec_named("switch-tray");
  spec.menu = first_menu;
  auto icon = make_icon(recorded, spec);
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  const std::string service = watcher.registered().front();
  Host host;
  const char* names[] = {"label", nullptr};
  std::uint32_t first = 0;
  std::string before = printed_layout(host, service, 0, names, &first);
  EXPECT_NE(before.find("'label': <'Alpha'>"), std::string::npos) << before;

  // Filled by the signal, and compared below with the number that GetLayout returns.
  std::uint32_t announced = 0;
  int* relayout = host.count_signals(service, "LayoutUpdated", nullptr, &announced);
  text_of(host.property(service, "Id"));  // a round trip: the subscription is in place
  (*icon)->set_menu(second_menu);
  ASSERT_TRUE(spin_until([&] { return *relayout == 1; }));
  // The new menu must not start counting afresh: with a number no higher than first, a host could
  // take its layout for one it already has.
  EXPECT_GT(announced, first);
  std::uint32_t now = 0;
  std::string after = printed_layout(host, service, 0, names, &now);
  // Signal and reply must agree, or a host could not tell whether it fetched the announced layout.
  EXPECT_EQ(now, announced);
  EXPECT_NE(after.find("'label': <'Beta'>"), std::string::npos) << after;
  EXPECT_EQ(after.find("'Alpha'"), std::string::npos) << after;

  // The old menu no longer reaches the hosts.
  ASSERT_TRUE(first_menu->append({menu_node(PageMenuKind::kItem, "Gamma")}));
  // A signal that must not come cannot be waited for. Messages from one sender keep their order,
  // so a LayoutUpdated sent for Gamma before this answer would have been counted by now.
  text_of(host.property(service, "Id"));
  EXPECT_EQ(*relayout, 1);
  (*icon)->on_close();
}

}  // namespace
}  // namespace casement
