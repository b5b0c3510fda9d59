#include "tests/support/notifications_stand_in.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "tests/support/status_area_stand_in.h"  // new_session_connection

namespace cuspira::testing {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

void bus_call(GDBusConnection* bus, const char* method, GVariant* parameters) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

struct Invocation {
  GDBusConnection* bus;
  std::uint32_t id;
  std::string action;
};

gboolean emit_action(gpointer data) {
  auto* call = static_cast<Invocation*>(data);
  g_dbus_connection_emit_signal(call->bus, nullptr, kPath, kName, "ActionInvoked",
                                g_variant_new("(us)", call->id, call->action.c_str()), nullptr);
  delete call;
  return G_SOURCE_REMOVE;
}

}  // namespace

struct StandInNotifications::State {
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  mutable std::mutex mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  std::uint32_t next_id = 1;
  std::vector<ShownNotification> shown;

  void run() {
    g_main_context_push_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    bus = new_session_connection();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
        "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    guint object = 0;
    if (bus) {
      object = g_dbus_connection_register_object(bus, kPath, info->interfaces[0], &vtable, this,
                                                 nullptr, nullptr);
      bus_call(bus, "RequestName", g_variant_new("(su)", kName, 4u));
    }
    GSource* running = g_idle_source_new();
    g_source_set_callback(running, on_running, this, nullptr);
    g_source_attach(running, context);
    g_source_unref(running);
    g_main_loop_run(loop);
    if (bus) {
      bus_call(bus, "ReleaseName", g_variant_new("(s)", kName));
      g_dbus_connection_unregister_object(bus, object);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
  }

  static gboolean on_running(gpointer data) {
    auto* self = static_cast<State*>(data);
    {
      std::lock_guard lock(self->mutex);
      self->ready = true;
    }
    self->ready_cv.notify_all();
    return G_SOURCE_REMOVE;
  }

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<State*>(data);
    const std::string_view name = method;
    if (name == "GetCapabilities") {
      const char* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
    } else if (name == "Notify") {
      ShownNotification n;
      const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      gint32 timeout = 0;
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                    &actions, &hints, &timeout);
      n.app_name = app;
      n.summary = summary;
      n.body = body;
      const char* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
      g_variant_iter_free(actions);
      const char* entry = nullptr;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
      g_variant_unref(hints);
      {
        std::lock_guard lock(self->mutex);
        n.id = replaces ? replaces : self->next_id++;
        self->shown.push_back(n);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
};

StandInNotifications::StandInNotifications() : state_(std::make_unique<State>()) {
  state_->context = g_main_context_new();
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  std::unique_lock lock(state_->mutex);
  state_->ready_cv.wait(lock, [this] { return state_->ready; });
}

StandInNotifications::~StandInNotifications() {
  g_main_loop_quit(state_->loop);
  state_->thread.join();
  g_main_context_unref(state_->context);
}

std::vector<ShownNotification> StandInNotifications::shown() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown;
}

void StandInNotifications::invoke(std::uint32_t id, const std::string& action) {
  g_main_context_invoke(state_->context, emit_action, new Invocation{state_->bus, id, action});
}

}  // namespace cuspira::testing
