#include "tests/support/settings_portal_stand_in.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "tests/support/status_area_stand_in.h"  // new_session_connection

namespace cuspira::testing {
namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

void bus_call(GDBusConnection* bus, const char* method, GVariant* parameters) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace

struct StandInSettingsPortal::State {
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::mutex mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  bool read_one = true;
  std::atomic<std::uint32_t> scheme{0};
  std::atomic<int> reads{0};

  void run() {
    g_main_context_push_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    bus = new_session_connection();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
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
    if (name == "ReadOne" && !self->read_one) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
      return;
    }
    const char* ns = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    if (std::string_view(ns) != "org.freedesktop.appearance" ||
        std::string_view(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return;
    }
    ++self->reads;
    GVariant* value = g_variant_new_uint32(self->scheme.load());
    // ReadOne answers the value in one variant; the older Read wraps it twice.
    if (name == "Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  static gboolean emit_changed(gpointer data) {
    auto* self = static_cast<State*>(data);
    g_dbus_connection_emit_signal(
        self->bus, nullptr, kPath, kInterface, "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                      g_variant_new_uint32(self->scheme.load())),
        nullptr);
    return G_SOURCE_REMOVE;
  }
};

StandInSettingsPortal::StandInSettingsPortal(std::uint32_t color_scheme, bool read_one)
    : state_(std::make_unique<State>()) {
  state_->scheme = color_scheme;
  state_->read_one = read_one;
  state_->context = g_main_context_new();
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  std::unique_lock lock(state_->mutex);
  state_->ready_cv.wait(lock, [this] { return state_->ready; });
}

StandInSettingsPortal::~StandInSettingsPortal() {
  g_main_loop_quit(state_->loop);
  state_->thread.join();
  g_main_context_unref(state_->context);
}

void StandInSettingsPortal::change(std::uint32_t color_scheme) {
  state_->scheme = color_scheme;
  g_main_context_invoke(state_->context, State::emit_changed, state_.get());
}

int StandInSettingsPortal::reads() const { return state_->reads.load(); }

}  // namespace cuspira::testing
