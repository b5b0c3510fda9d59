#include "tests/support/status_area_stand_in.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace cuspira::testing {

struct StandInStatusArea::State {
  std::thread thread;
  GMainLoop* loop = nullptr;
  mutable std::mutex mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  std::vector<std::string> registered;
  std::vector<std::string> vanished;

  void run();
  static gboolean on_running(gpointer data);
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer data);
};

GDBusConnection* new_session_connection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

namespace {

void bus_call(GDBusConnection* bus, const char* method, GVariant* parameters) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

}  // namespace

void StandInStatusArea::State::run() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = new_session_connection();
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "</interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  guint object = 0, watch = 0;
  if (bus) {
    object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0],
                                               &vtable, this, nullptr, nullptr);
    watch = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
    // 4: do not queue; the name is free in a test's private session.
    bus_call(bus, "RequestName", g_variant_new("(su)", kWatcherName, 4u));
  }
  // Ready only once the loop runs: a quit from the destructor before that would be lost
  // (g_main_loop_run starts a quit loop again) and join() would wait forever.
  GSource* running = g_idle_source_new();
  g_source_set_callback(running, on_running, this, nullptr);
  g_source_attach(running, context);
  g_source_unref(running);
  g_main_loop_run(loop);
  if (bus) {
    bus_call(bus, "ReleaseName", g_variant_new("(s)", kWatcherName));
    g_dbus_connection_signal_unsubscribe(bus, watch);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_dbus_node_info_unref(info);
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

gboolean StandInStatusArea::State::on_running(gpointer data) {
  auto* self = static_cast<State*>(data);
  {
    std::lock_guard lock(self->mutex);
    self->ready = true;
  }
  self->ready_cv.notify_all();
  return G_SOURCE_REMOVE;
}

void StandInStatusArea::State::on_method(GDBusConnection*, const char*, const char*, const char*,
                                         const char*, GVariant* parameters,
                                         GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<State*>(data);
  const char* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  {
    std::lock_guard lock(self->mutex);
    self->registered.emplace_back(service);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void StandInStatusArea::State::on_owner_changed(GDBusConnection*, const char*, const char*,
                                                const char*, const char*, GVariant* parameters,
                                                gpointer data) {
  auto* self = static_cast<State*>(data);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (new_owner[0] != '\0') return;
  std::lock_guard lock(self->mutex);
  self->vanished.emplace_back(name);
}

StandInStatusArea::StandInStatusArea() : state_(std::make_unique<State>()) {
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  std::unique_lock lock(state_->mutex);
  state_->ready_cv.wait(lock, [this] { return state_->ready; });
}

StandInStatusArea::~StandInStatusArea() {
  g_main_loop_quit(state_->loop);
  state_->thread.join();
}

std::vector<std::string> StandInStatusArea::registered() const {
  std::lock_guard lock(state_->mutex);
  return state_->registered;
}

std::vector<std::string> StandInStatusArea::vanished() const {
  std::lock_guard lock(state_->mutex);
  return state_->vanished;
}

}  // namespace cuspira::testing
