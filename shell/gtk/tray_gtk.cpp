// Status-area icons on Linux: the StatusNotifierItem protocol on the session bus, spoken
// with GDBus. Each icon has a bus connection of its own, owns the well-known name
// "org.kde.StatusNotifierItem-<pid>-<n>" on it and exports the item at
// /StatusNotifierItem (and its menu at /MenuBar). It registers that name with the
// session's StatusNotifierWatcher, and again whenever a watcher (re)appears. Closing the
// connection releases the name, which is how the protocol takes an item away: the
// watcher and the hosts see the name vanish.
//
// Everything runs on the main thread: the connection was made there, so GDBus delivers
// method calls, property reads and name events to the main loop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "shell/dbusmenu_layout.h"
#include "shell/image_decode.h"
#include "shell/page_menu.h"
#include "shell/tray.h"

namespace casement {

namespace {

// GDBus checks incoming calls against this description before on_method() runs: a call with an
// undeclared method or other argument types is refused there. That is why answer() can unpack with
// fixed format strings and let its last branch stand for the one method left. A method added here
// needs a branch of its own in answer(), ahead of that last one.
constexpr const char* kMenuXml = R"XML(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/><arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/><arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)XML";

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Parsed on the first call and kept for the life of the process, so the returned pointer, which
// belongs to the node, stays valid for every menu that is registered with it.
GDBusInterfaceInfo* menu_interface() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  return info->interfaces[0];
}

// Picks the D-Bus type by the alternative the value holds; an alternative that no overload accepts
// stops the build. The result is a floating reference, which the container it is put into takes
// over, so callers don't unref it.
GVariant* value_variant(const dbusmenu::Value& value) {
  struct Visitor {
    GVariant* operator()(bool v) const { return g_variant_new_boolean(v); }
    GVariant* operator()(std::int32_t v) const { return g_variant_new_int32(v); }
    GVariant* operator()(const std::string& v) const { return g_variant_new_string(v.c_str()); }
    GVariant* operator()(const std::vector<std::uint8_t>& v) const {
      // The bytes are copied into the variant, so it may outlive the vector. The 1 is the element
      // size: the result has type "ay".
      return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, v.data(), v.size(), 1);
    }
    GVariant* operator()(const std::vector<std::vector<std::string>>& chords) const {
      GVariantBuilder builder;
      // The full type is given up front because an empty list has no element to infer it from. Two
      // chords, Control+S and F2, come out as [['Control', 'S'], ['F2']]; each inner list has to
      // be closed before the next one is opened.
      g_variant_builder_init(&builder, G_VARIANT_TYPE("aas"));
      for (const auto& chord : chords) {
        g_variant_builder_open(&builder, G_VARIANT_TYPE("as"));
        for (const auto& key : chord) g_variant_builder_add(&builder, "s", key.c_str());
        g_variant_builder_close(&builder);
      }
      return g_variant_builder_end(&builder);
    }
  };
  return std::visit(Visitor{}, value);
}

GVariant* properties_variant(const dbusmenu::Properties& properties) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : properties) {
    // "{sv}" boxes the value in a variant and takes over its floating reference.
    g_variant_builder_add(&builder, "{sv}", name.c_str(), value_variant(value));
  }
  return g_variant_builder_end(&builder);
}

// Builds the (ia{sv}av) structure depth first. A D-Bus type can't contain itself, so each child is
// boxed in a variant: item 0 with one bare child 1 becomes (0, {}, [<(1, {}, [])>]). The recursion
// goes as deep as the item tree it is given; limiting the depth is left to Layout::subtree().
GVariant* item_variant(const dbusmenu::Item& item) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (const auto& child : item.children) {
    g_variant_builder_add(&children, "v", item_variant(child));
  }
  return g_variant_new("(i@a{sv}@av)", item.id, properties_variant(item.properties),
                       g_variant_builder_end(&children));
}

// "&s" lends pointers into the variant, and emplace_back copies the text, so the list stays good
// after the caller drops its reference to `strings`.
std::vector<std::string> string_list(GVariant* strings) {
  std::vector<std::string> out;
  GVariantIter iter;
  const char* text = nullptr;
  g_variant_iter_init(&iter, strings);
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

std::vector<std::int32_t> int_list(GVariant* ints) {
  std::vector<std::int32_t> out;
  GVariantIter iter;
  std::int32_t value = 0;
  g_variant_iter_init(&iter, ints);
  while (g_variant_iter_next(&iter, "i", &value)) out.push_back(value);
  return out;
}

}  // namespace

// The icon's menu, exported with com.canonical.dbusmenu at /MenuBar on the icon's
// connection. Hosts read the layout and send "clicked" events. Every change of the page's
// menu renumbers the layout and is announced: new text, enabled or checked values with
// ItemsPropertiesUpdated, anything else with LayoutUpdated and a new revision.
class MenuExport {
 public:
  // The layout is built before the object is registered, so there is one to answer from when the
  // first call comes. `this` goes to GDBus and into the subscription as a bare pointer, so the
  // object must stay at one address; the deleted copy operations see to that.
  MenuExport(GDBusConnection* bus, std::shared_ptr<PageMenuNode> menu, std::string app_name)
      : bus_(bus), menu_(std::move(menu)), app_name_(std::move(app_name)) {
    rebuild();
    registration_ = g_dbus_connection_register_object(bus_, tray::kMenuPath, menu_interface(),
                                                      &kVTable, this, nullptr, nullptr);
    subscribe();
  }
  ~MenuExport() {
    // The page's menu is shared and may live on after this object; without this it would go on
    // calling the lambda that holds `this`.
    menu_->unsubscribe(subscription_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  }
  MenuExport(const MenuExport&) = delete;
  MenuExport& operator=(const MenuExport&) = delete;

  // Exports `menu` instead of the current one at the same path. The revision goes on
  // counting and LayoutUpdated tells the hosts, so none keeps showing the old menu.
  void replace(std::shared_ptr<PageMenuNode> menu) {
    // The subscription id belongs to the old node, so it is given back before menu_ lets go of
    // that node; subscribe() then overwrites it with the new node's id.
    menu_->unsubscribe(subscription_);
    menu_ = std::move(menu);
    subscribe();
    rebuild();
    layout_changed();
  }

 private:
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // No exception may unwind through GLib's C frames. Each branch of answer() replies as its last
    // step, so a throw comes before the reply, and the catch can still use the invocation, which
    // any reply consumes.
    try {
      static_cast<MenuExport*>(data)->answer(method, parameters, invocation);
    } catch (...) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the menu could not answer");
    }
  }
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer) {
    // Only names declared in kMenuXml get here, which leaves IconThemePath for the last line. Each
    // value must have the type declared there, such as "u" for Version.
    std::string_view key = name;
    if (key == "Version") return g_variant_new_uint32(3);
    if (key == "TextDirection") return g_variant_new_string("ltr");
    if (key == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  }
  // There is no setter because kMenuXml declares every property read-only.
  static constexpr GDBusInterfaceVTable kVTable = {on_method, on_property, nullptr, {}};

  void answer(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void unknown_id(GDBusMethodInvocation* invocation, std::int32_t id) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.InvalidArgs",
        ("no menu item with id " + std::to_string(id)).c_str());
  }
  // Runs the item behind `id` as a click would; false for an unknown id.
  bool event(std::int32_t id, std::string_view name) {
    // Used only as a test that the id exists. A known id counts as handled whatever the event's
    // name; names other than "clicked" have no effect.
    if (!layout_.properties(id, {})) return false;
    if (name == "clicked") {
      // The layout refers to its nodes weakly. If the page has dropped the node, the click does
      // nothing and still counts as handled; if not, the locked pointer keeps the node alive while
      // activate() runs, even if the menu is changed by it.
      if (auto node = layout_.node(id).lock()) node->activate();
    }
    return true;
  }
  void subscribe() {
    subscription_ = menu_->subscribe(
        [this](const PageMenuNode& changed, PageMenuChange what) { on_change(changed, what); });
  }
  // Replaces the whole layout with one made from a fresh snapshot. It neither raises revision_ nor
  // signals the hosts; that is up to the caller, as in replace() and on_change().
  void rebuild() {
    layout_ = dbusmenu::Layout::from_snapshot(menu_->snapshot(), app_name_, encode_png);
  }
  void on_change(const PageMenuNode& changed, PageMenuChange what);
  // A new revision, and LayoutUpdated for the whole menu: hosts read the layout again.
  void layout_changed();

  // Borrowed from TrayIcon::Impl, which has to destroy this object before it lets go of the
  // connection, since the destructor still unregisters on it.
  GDBusConnection* bus_;
  std::shared_ptr<PageMenuNode> menu_;
  std::string app_name_;
  // 0 means that nothing is registered, and the destructor then has nothing to undo.
  guint registration_ = 0;
  std::uint64_t subscription_ = 0;
  // Sent with every GetLayout reply and every LayoutUpdated signal, so a host can tell whether the
  // layout it holds is out of date.
  std::uint32_t revision_ = 1;
  dbusmenu::Layout layout_;
};

void MenuExport::answer(std::string_view method, GVariant* parameters,
                        GDBusMethodInvocation* invocation) {
  if (method == "GetLayout") {
    std::int32_t parent = 0, depth = -1;
    GVariant* names = nullptr;
    // "@as" gives a new reference, which has to be dropped again. string_list() has copied the
    // texts by then, so `names` can go before the reply is built.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    auto item = layout_.subtree(parent, depth, string_list(names));
    g_variant_unref(names);
    if (!item) return unknown_id(invocation, parent);
    // Before any layout change the reply carries revision 1; after one LayoutUpdated it carries 2,
    // the same number as that signal.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", revision_, item_variant(*item)));
  } else if (method == "GetGroupProperties") {
    GVariant *ids = nullptr, *names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    auto wanted = string_list(names);
    auto asked = int_list(ids);
    if (asked.empty()) asked = layout_.ids();  // no ids: every item
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (std::int32_t id : asked) {
      // An unknown id is left out instead of failing the call: asked for 1 and 99 where only 1
      // exists, the reply has a single entry.
      if (auto props = layout_.properties(id, wanted)) {
        g_variant_builder_add(&builder, "(i@a{sv})", id, properties_variant(*props));
      }
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
  } else if (method == "GetProperty") {
    std::int32_t id = 0;
    const char* name = nullptr;
    // "&s" lends a pointer into `parameters`, which lives as long as the call, so there is nothing
    // to free.
    g_variant_get(parameters, "(i&s)", &id, &name);
    // Only one name is asked for, so the first entry of the result is taken as the answer. This
    // relies on properties() keeping to the names it is given.
    auto props = layout_.properties(id, {name});
    if (!props || props->empty()) return unknown_id(invocation, id);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", value_variant(props->begin()->second)));
  } else if (method == "Event") {
    std::int32_t id = 0;
    const char* name = nullptr;
    // The null pointers skip the event's data and timestamp, which are not used.
    g_variant_get(parameters, "(i&svu)", &id, &name, nullptr, nullptr);
    if (!event(id, name)) return unknown_id(invocation, id);
    // A null value stands for an empty reply; Event has no out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::int32_t id = 0;
    const char* name = nullptr;
    // An unknown id doesn't stop the batch. With events for 3, 99 and 4, where 99 does not exist,
    // 3 and 4 are handled and the reply lists [99].
    while (g_variant_iter_next(events, "(i&svu)", &id, &name, nullptr, nullptr)) {
      if (!event(id, name)) g_variant_builder_add(&errors, "i", id);
    }
    // The "a(isvu)" format made this iterator on the heap, so it has to be freed; the borrowed
    // names inside the loop do not.
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_builder_end(&errors)));
  } else if (method == "AboutToShow") {
    // The layout is always current: every change of the page's menu was announced.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else {  // AboutToShowGroup
    // Both lists are empty whatever ids were asked about: nothing needs an update and no id is
    // reported. The element type is spelled out because an empty array has no child to take it
    // from.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  }
}

// Decides between the two announcements. If a node shown under ids 2 and 5 gets a new text, one
// ItemsPropertiesUpdated goes out with two entries and the revision stays as it is. If the same
// change hits a node that has no id in the layout, or the change is of another kind, the revision
// goes up by one and the hosts are told to read the layout again.
void MenuExport::on_change(const PageMenuNode& changed, PageMenuChange what) {
  // Comes first because the ids and values looked up below must describe the menu after the
  // change.
  rebuild();
  auto ids = layout_.ids_of(&changed);
  // Only these changes replace values of properties every such item has. A removed
  // accelerator or icon removes a property, which ItemsPropertiesUpdated would only
  // tell with removedProps; a new layout says it plainly.
  bool property_only = what == PageMenuChange::kText || what == PageMenuChange::kEnabled ||
                       what == PageMenuChange::kChecked;
  if (property_only && !ids.empty()) {
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    for (std::int32_t id : ids) {
      // Dereferenced without a check because the ids come from the very layout that is asked here.
      // The empty name list asks for all properties, not only the one that changed.
      g_variant_builder_add(&updated, "(i@a{sv})", id,
                            properties_variant(*layout_.properties(id, {})));
    }
    g_dbus_connection_emit_signal(
        bus_, nullptr, tray::kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
        g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                      g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
        nullptr);
    return;
  }
  layout_changed();
}

void MenuExport::layout_changed() {
  // Raised before the signal is built, so that the signal carries the number the next GetLayout
  // will return. The 0 sent with it is the root item, meaning the whole menu.
  ++revision_;
  g_dbus_connection_emit_signal(bus_, nullptr, tray::kMenuPath, kMenuInterface, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
}

namespace {

// The signals here, apart from NewStatus, carry no value: a host that gets one reads the property
// again. ItemIsMenu and Menu have no signal, which is what properties_changed() is for. A property
// added here without a branch in Impl::property() is answered with an empty string, so one of
// another type needs its own branch.
constexpr const char* kItemXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return info->interfaces[0];
}

// Keeps the bus names of one process's icons apart. The counter only goes up, so a closed icon's
// name is not used again: in process 4242 the first icon gets serial 1, and one created after it
// was closed gets 2.
std::atomic<std::uint64_t> next_serial{1};

GVariant* pixmaps_variant(const std::vector<tray::Pixmap>& pixmaps) {
  GVariantBuilder builder;
  // With the type given, an empty list is still a valid a(iiay) value, which is how a missing icon
  // and the unused overlay and attention icons are answered.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* tooltip_variant(const tray::ToolTip& tip) {
  return g_variant_new("(s@a(iiay)ss)", tip.icon_name.c_str(), pixmaps_variant(tip.pixmaps),
                       tip.title.c_str(), tip.description.c_str());
}

// Takes ownership of `error`: the message is copied first, then the error is freed, so the caller
// must not touch its pointer again. Null gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

struct TrayIcon::Impl {
  TrayIconSpec spec;  // its menu stays null: `menu` holds the exported one
  TrayEventSink sink;
  GDBusConnection* bus = nullptr;  // owned; the icon's own connection; null once closed
  // Kept after creation because each watcher that appears is given this name anew.
  std::string bus_name;
  // For this and the watch id below, 0 means not set up; on_close() tests both, so it can also
  // clean up after a create() that stopped halfway.
  guint item_registration = 0;
  guint watcher_watch = 0;
  // Null while the icon has no menu. The Menu and ItemIsMenu properties are worked out from it at
  // each read.
  std::unique_ptr<MenuExport> menu;

  bool closed() const { return bus == nullptr; }

  GVariant* property(const char* name) const;
  void emit(const char* signal, GVariant* args = nullptr);
  // Announces new values of the properties that have no signal of their own.
  void properties_changed(std::initializer_list<const char*> names);
  void register_with_watcher();
};

// Works out each answer from the current state at the moment of the read. Setters therefore only
// have to store the new value and then signal; there is no second copy to keep in step.
GVariant* TrayIcon::Impl::property(const char* name) const {
  std::string_view key = name;
  auto text = [](const std::string& value) { return g_variant_new_string(value.c_str()); };
  if (key == "Category") return g_variant_new_string("ApplicationStatus");
  if (key == "Id") return text(spec.id);
  if (key == "Title") return text(spec.title.value_or(""));
  // GLib reads up to the terminating zero, so status_for() must return a view of a zero-terminated
  // string.
  if (key == "Status") return g_variant_new_string(tray::status_for(spec.visible).data());
  if (key == "WindowId") return g_variant_new_int32(0);
  if (key == "IconPixmap") {
    std::vector<tray::Pixmap> pixmaps;
    // At most one size is offered; without an icon the array is empty.
    if (spec.icon) pixmaps.push_back(*spec.icon);
    return pixmaps_variant(pixmaps);
  }
  if (key == "OverlayIconPixmap" || key == "AttentionIconPixmap") return pixmaps_variant({});
  if (key == "ToolTip") return tooltip_variant(tray::tooltip_for(spec.tooltip));
  if (key == "ItemIsMenu") {
    return g_variant_new_boolean(tray::item_is_menu(menu != nullptr, spec.show_menu_on_left_click));
  }
  // A D-Bus object path can't be empty, so the lack of a menu needs a path of its own to stand for
  // it.
  if (key == "Menu") return g_variant_new_object_path(menu ? tray::kMenuPath : tray::kNoMenuPath);
  // IconName, IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName: the
  // icon travels as pixels, never as a theme name or a file.
  return g_variant_new_string("");
}

void TrayIcon::Impl::emit(const char* signal, GVariant* args) {
  if (bus == nullptr) return;
  // The null destination makes this a broadcast to whoever on the bus listens for it.
  g_dbus_connection_emit_signal(bus, nullptr, tray::kItemPath, tray::kItemInterface, signal, args,
                                nullptr);
}

void TrayIcon::Impl::properties_changed(std::initializer_list<const char*> names) {
  if (bus == nullptr) return;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  // The values are read right here, so the caller must have stored the new state before it calls.
  // They travel in the signal itself, which is why the list of invalidated names after them stays
  // empty.
  for (const char* name : names) g_variant_builder_add(&changed, "{sv}", name, property(name));
  g_dbus_connection_emit_signal(
      bus, nullptr, tray::kItemPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(s@a{sv}@as)", tray::kItemInterface, g_variant_builder_end(&changed),
                    g_variant_new_strv(nullptr, 0)),
      nullptr);
}

// Needs bus_name to be owned already, since that name is what the watcher is given. create() sees
// to this by requesting the name before it starts the watch that leads here.
void TrayIcon::Impl::register_with_watcher() {
  if (bus == nullptr) return;
  // Fire and forget: a watcher that refuses leaves nothing for the page to act on, and a
  // later watcher gets another registration.
  g_dbus_connection_call(bus, tray::kWatcherName, tray::kWatcherPath, tray::kWatcherInterface,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

namespace {

void on_item_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<TrayIcon::Impl*>(data);
  try {
    std::int32_t a = 0, b = 0;
    const char* orientation = "";
    // The argument types tell Scroll apart from the three methods that take a position.
    // Scroll(120, "vertical") gives a = 120, b = 0 and the orientation; Activate(10, 20) gives a =
    // 10, b = 20 and an empty orientation.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(is)"))) {
      g_variant_get(parameters, "(i&s)", &a, &orientation);
    } else if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) {
      g_variant_get(parameters, "(ii)", &a, &b);
    }
    // The result may be empty, and then the call is answered without anything reaching the sink.
    auto event = tray::event_for_method(method, a, b, orientation);
    if (event && impl->sink) impl->sink(*event);
  } catch (...) {
    // Nothing may unwind into GLib; the host still gets its answer.
  }
  // Reached on every path, since an invocation has to be answered exactly once. None of the item's
  // methods has out arguments, so the reply is empty.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*,
                           const char* name, GError**, gpointer data) {
  return static_cast<TrayIcon::Impl*>(data)->property(name);
}

const GDBusInterfaceVTable kItemVTable = {on_item_method, on_item_property, nullptr, {}};

// Runs for the watcher already present when the watch starts and for each later one. A vanished
// watcher needs no handler: the icon keeps its name and its exports, ready for the next.
void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  static_cast<TrayIcon::Impl*>(data)->register_with_watcher();
}

// Asks the bus for `name`; false with the reason when someone else holds it.
cuspira::Status request_name(GDBusConnection* bus, const std::string& name) {
  GError* error = nullptr;
  // Blocks the calling thread until the bus answers. The expected reply type is checked by GDBus,
  // so a reply of another shape arrives as an error and not at g_variant_get().
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr)
    return cuspira::Error{"the session bus refused a name: " + take_error(error)};
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // With DO_NOT_QUEUE a name held by another connection is refused at once; without the flag this
  // connection would wait in line for it. Either way only 1 means that the name is ours now.
  if (result != 1 /* PRIMARY_OWNER */) {
    return cuspira::Error{"the session bus name " + name + " is taken"};
  }
  return cuspira::ok_status();
}

// Whether a status area (a StatusNotifierWatcher) is on the bus.
cuspira::Result<bool> watcher_present(GDBusConnection* bus) {
  GError* error = nullptr;
  // Asks the bus itself, not the watcher, so the question doesn't start a watcher that isn't
  // running.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", tray::kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (reply == nullptr)
    return cuspira::Error{"the session bus did not answer: " + take_error(error)};
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned == TRUE;
}

// Opens a private connection instead of the shared one g_bus_get_sync() would return. Several
// icons can then each export the same object path, and on_close() can close the connection without
// cutting off other users of the bus in this process. The caller owns the result.
cuspira::Result<GDBusConnection*> connect_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    return cuspira::Error{std::string(tray::kNoStatusAreaError) +
                          " (no session bus: " + take_error(error) + ")"};
  }
  // The second flag has GDBus greet the bus daemon and obtain a unique name, without which the bus
  // would not route messages for this connection.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) {
    return cuspira::Error{"cannot reach the session bus: " + take_error(error)};
  }
  // With this on, GLib would end the process when the bus drops the connection; losing the bus
  // should cost no more than the icon.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

}  // namespace

// The order matters: the item and its menu are exported before the name is requested, and the name
// is owned before the watch can register it. Whoever hears of the name thus finds the objects
// behind it. From the moment the icon exists, each failure goes through on_close(), which undoes
// just the steps taken so far.
cuspira::Result<std::shared_ptr<TrayIcon>> TrayIcon::create(TrayIconSpec spec, TrayEventSink sink) {
  CUSPIRA_TRY(bus, connect_session_bus());
  auto impl = std::make_unique<Impl>();
  impl->bus = *bus;
  auto icon = std::make_shared<TrayIcon>(std::move(impl));
  // The Impl lives on the heap at a fixed address, which is what lets &state serve as user data
  // for the GDBus callbacks below.
  Impl& state = *icon->impl_;
  auto present = watcher_present(state.bus);
  // Two failures with different messages: the bus gave no answer, or it answered that no watcher
  // is there.
  if (!present || !*present) {
    icon->on_close();
    return cuspira::Error{present ? std::string(tray::kNoStatusAreaError) : present.error()};
  }
  // Taken out before the spec is stored, so that the MenuExport and not the spec holds on to the
  // menu.
  auto menu = std::move(spec.menu);
  state.spec = std::move(spec);
  state.sink = std::move(sink);
  GError* error = nullptr;
  state.item_registration = g_dbus_connection_register_object(
      state.bus, tray::kItemPath, item_interface(), &kItemVTable, &state, nullptr, &error);
  if (state.item_registration == 0) {
    icon->on_close();
    return cuspira::Error{"cannot export the status-area icon: " + take_error(error)};
  }
  // Has to follow the assignment of state.spec, because set_menu() reads the app name from there.
  if (menu) icon->set_menu(std::move(menu));
  state.bus_name = tray::item_bus_name(getpid(), next_serial++);
  if (auto named = request_name(state.bus, state.bus_name); !named) {
    icon->on_close();
    return cuspira::Error{named.error()};
  }
  // Reports the watcher that is there now at once, and any later one when it appears.
  state.watcher_watch =
      g_bus_watch_name_on_connection(state.bus, tray::kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, nullptr, &state, nullptr);
  return icon;
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Does nothing more if the icon was closed before, since on_close() returns at once without a
// connection.
TrayIcon::~TrayIcon() { on_close(); }

void TrayIcon::on_close() {
  Impl& state = *impl_;
  // Taken first: the icon counts as closed from here on.
  GDBusConnection* bus = std::exchange(state.bus, nullptr);
  if (bus == nullptr) return;
  // Stopped before the rest is taken apart, so no watcher that appears later calls back into this
  // state.
  if (state.watcher_watch != 0) g_bus_unwatch_name(state.watcher_watch);
  state.watcher_watch = 0;
  // Destroyed while the connection is still open, because ~MenuExport() unregisters the menu on
  // it.
  state.menu.reset();
  if (state.item_registration != 0) {
    g_dbus_connection_unregister_object(bus, state.item_registration);
  }
  state.item_registration = 0;
  // Closing drops the name: watchers and hosts see the item vanish.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  // Closing does not free the connection; this drops the reference that connect_session_bus()
  // handed over.
  g_object_unref(bus);
  // Also lets go of whatever the sink captured, even if the TrayIcon itself lives on. The spec
  // stays, so id() still answers after closing.
  state.sink = nullptr;
}

const std::string& TrayIcon::id() const { return impl_->spec.id; }

void TrayIcon::set_icon(std::optional<tray::Pixmap> icon) {
  if (impl_->closed()) return;
  impl_->spec.icon = std::move(icon);
  // The signal carries no pixels, so the new icon must be in the spec before a host reads
  // IconPixmap in reply. An empty optional takes the icon away: the host then gets an empty array.
  impl_->emit("NewIcon");
}

void TrayIcon::set_tooltip(std::optional<std::string> text) {
  if (impl_->closed()) return;
  impl_->spec.tooltip = std::move(text);
  impl_->emit("NewToolTip");
}

void TrayIcon::set_title(std::optional<std::string> text) {
  if (impl_->closed()) return;
  impl_->spec.title = std::move(text);
  impl_->emit("NewTitle");
}

void TrayIcon::set_visible(bool visible) {
  // Setting the value it already has sends no signal.
  if (impl_->closed() || impl_->spec.visible == visible) return;
  impl_->spec.visible = visible;
  // Unlike the other signals, this one carries the new value as its argument.
  impl_->emit("NewStatus", g_variant_new("(s)", tray::status_for(visible).data()));
}

void TrayIcon::set_show_menu_on_left_click(bool on_left) {
  if (impl_->closed()) return;
  impl_->spec.show_menu_on_left_click = on_left;
  // The spec holds only the wish; item_is_menu() weighs it together with whether there is a menu,
  // so the announced value need not equal `on_left`.
  impl_->properties_changed({"ItemIsMenu"});
}

void TrayIcon::set_menu(std::shared_ptr<PageMenuNode> menu) {
  Impl& state = *impl_;
  if (state.closed()) return;
  // Null removes the menu and its object. With a menu already exported, replace() keeps the object
  // registered and its revision counting; only the first menu, or one set after a removal, makes a
  // new export that starts at revision 1.
  if (!menu) {
    state.menu.reset();
  } else if (state.menu) {
    state.menu->replace(std::move(menu));
  } else {
    state.menu = std::make_unique<MenuExport>(state.bus, std::move(menu), state.spec.app_name);
  }
  // Both properties depend on whether a menu exists, so both are announced, and only after
  // state.menu has its new value.
  state.properties_changed({"Menu", "ItemIsMenu"});
}

}  // namespace casement
