/*
 * Serves one D-Bus object from a thread that has its own GLib context, loop and connection. The
 * constructor starts the thread and blocks until the loop reports that it runs; from then on
 * method calls and signals arrive in that loop and go to the handlers in the settings. emit()
 * hands a heap-allocated record to the same context, so signals leave from the service's thread
 * too. The destructor quits the loop, run() then undoes its own setup, and only after the join is
 * the context released.
 */
#include "tests/support/bus_service.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace cuspira::testing {
namespace {

// A failed call is ignored: no error is collected and the reply is then null. A floating
// parameters value is consumed by the call.
void bus_call(GDBusConnection* bus, const char* method, GVariant* parameters) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace

GDBusConnection* new_session_connection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  // The message bus flag makes GDBus send the initial Hello, without which the bus would give the
  // connection no unique name.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

struct BusService::State {
  Settings settings;
  std::thread thread;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusInterfaceInfo* interface = nullptr;
  std::mutex mutex;
  std::condition_variable ready_cv;
  bool ready = false;

  void run() {
    // GDBus delivers calls and signals to the context that is the thread's default when the object
    // is registered or the signal subscribed, so this must come first; otherwise the handlers
    // would run in the process's default context.
    g_main_context_push_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    bus = new_session_connection();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(settings.interface_xml.c_str(), nullptr);
    // This pointer is borrowed from info, which is why info is released only after the loop has
    // ended and the object is unregistered.
    interface = info->interfaces[0];
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    guint object = 0, watch = 0;
    // Without a bus the loop still runs, so the constructor returns and the destructor works as
    // usual.
    if (bus) {
      // The object is registered before the name is requested, so whoever sees the name appear
      // finds the object behind it.
      object = g_dbus_connection_register_object(bus, settings.path.c_str(), interface, &vtable,
                                                 this, nullptr, nullptr);
      if (!settings.subscribe.empty()) {
        watch = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", settings.subscribe.c_str(),
            nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
      }
      // 4: do not queue; the name is free in a test's private session.
      bus_call(bus, "RequestName", g_variant_new("(su)", settings.name.c_str(), 4u));
    }
    // Ready only once the loop runs: a quit from the destructor before that would be lost
    // (g_main_loop_run starts a quit loop again) and join() would wait forever.
    GSource* running = g_idle_source_new();
    g_source_set_callback(running, on_running, this, nullptr);
    g_source_attach(running, context);
    g_source_unref(running);
    g_main_loop_run(loop);
    if (bus) {
      bus_call(bus, "ReleaseName", g_variant_new("(s)", settings.name.c_str()));
      if (watch != 0) g_dbus_connection_signal_unsubscribe(bus, watch);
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
      // The flag changes under the mutex that the constructor waits with, so the wake-up cannot be
      // missed.
      std::lock_guard lock(self->mutex);
      self->ready = true;
    }
    self->ready_cv.notify_all();
    return G_SOURCE_REMOVE;
  }

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (self->settings.on_method) {
      self->settings.on_method(method, parameters, invocation);
    } else {
      // With no handler an empty reply is sent, so the caller does not wait until its timeout.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (self->settings.on_signal) self->settings.on_signal(signal, parameters);
  }
};

namespace {

// The strings are copies and parameters holds a reference, both released by emit_now; bus is only
// borrowed from the service.
struct Emission {
  GDBusConnection* bus;
  std::string path;
  std::string interface;
  std::string signal;
  GVariant* parameters;
};

gboolean emit_now(gpointer data) {
  auto* e = static_cast<Emission*>(data);
  if (e->bus) {
    g_dbus_connection_emit_signal(e->bus, nullptr, e->path.c_str(), e->interface.c_str(),
                                  e->signal.c_str(), e->parameters, nullptr);
  }
  // The clean-up also happens when there is no bus and nothing was sent.
  g_variant_unref(e->parameters);
  delete e;
  return G_SOURCE_REMOVE;
}

}  // namespace

BusService::BusService(Settings settings) : state_(std::make_unique<State>()) {
  // The settings are in place before the thread starts, so run() can read them without the lock.
  state_->settings = std::move(settings);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  std::unique_lock lock(state_->mutex);
  state_->ready_cv.wait(lock, [this] { return state_->ready; });
}

BusService::~BusService() {
  g_main_loop_quit(state_->loop);
  state_->thread.join();
  g_main_context_unref(state_->context);
}

void BusService::emit(std::string signal, GVariant* parameters) {
  // Sinking takes over a floating value and adds a reference to an ordinary one, so the record
  // owns one reference either way.
  auto* e = new Emission{state_->bus, state_->settings.path, state_->interface->name,
                         std::move(signal), g_variant_ref_sink(parameters)};
  // From another thread this only queues the record, so emit() may return before the signal is
  // sent.
  g_main_context_invoke(state_->context, emit_now, e);
}

}  // namespace cuspira::testing
