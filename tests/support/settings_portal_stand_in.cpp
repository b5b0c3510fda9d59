/*
 * Plays the settings portal with a single setting, the colour scheme, on top of BusService. Reads
 * are answered on the service's thread from an atomic value that the test's thread can replace
 * through change(), which also announces the new value as a signal. Any other namespace or key
 * gets a NotFound error.
 */
#include "tests/support/settings_portal_stand_in.h"

#include <gio/gio.h>

#include <atomic>
#include <string_view>

#include "tests/support/bus_service.h"

namespace cuspira::testing {

struct StandInSettingsPortal::State {
  // Not atomic, because it is set before the service's thread starts and never changes afterwards.
  bool read_one = true;
  std::atomic<std::uint32_t> scheme{0};
  std::atomic<int> reads{0};
  std::unique_ptr<BusService> service;  // last: it stops before the rest goes

  // Service thread.
  void on_method(std::string_view name, GVariant* parameters, GDBusMethodInvocation* invocation) {
    // With read_one off, ReadOne fails as an unknown method would, so a client has to fall back to
    // Read.
    if (name == "ReadOne" && !read_one) {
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
    // Only answered reads count, not the refused ones above; counting before the reply means that
    // a client holding its answer is already included.
    ++reads;
    GVariant* value = g_variant_new_uint32(scheme.load());
    // ReadOne answers the value in one variant; the older Read wraps it twice.
    if (name == "Read") value = g_variant_new_variant(value);
    // The "(v)" adds one variant layer itself: for scheme 1, ReadOne yields a variant holding 1
    // and Read a variant holding a variant holding 1.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }
};

StandInSettingsPortal::StandInSettingsPortal(std::uint32_t color_scheme, bool read_one)
    : state_(std::make_unique<State>()) {
  state_->scheme = color_scheme;
  state_->read_one = read_one;
  state_->service = std::make_unique<BusService>(BusService::Settings{
      "org.freedesktop.portal.Desktop",
      "/org/freedesktop/portal/desktop",
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "</interface></node>",
      [state = state_.get()](std::string_view method, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
        state->on_method(method, parameters, invocation);
      },
      {},
      {}});
}

StandInSettingsPortal::~StandInSettingsPortal() = default;

void StandInSettingsPortal::change(std::uint32_t color_scheme) {
  // The value is stored before the signal goes out, so a client that reads again on the signal
  // gets the new one.
  state_->scheme = color_scheme;
  state_->service->emit("SettingChanged",
                        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                      g_variant_new_uint32(color_scheme)));
}

int StandInSettingsPortal::reads() const { return state_->reads.load(); }

}  // namespace cuspira::testing
