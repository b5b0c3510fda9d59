/*
 * Plays a notification server on top of BusService. Each Notify call is unpacked on the service's
 * thread, stored under an id and answered with that id, and shown() gives the test a copy of the
 * list. The click goes the other way: invoke() emits ActionInvoked over the bus without checking
 * the id against the list.
 */
#include "tests/support/notifications_stand_in.h"

#include <gio/gio.h>

#include <mutex>
#include <string_view>

#include "tests/support/bus_service.h"

namespace cuspira::testing {

struct StandInNotifications::State {
  // Guards next_id and shown, which the service's thread changes while a test may be reading the
  // list.
  mutable std::mutex mutex;
  std::uint32_t next_id = 1;
  std::vector<ShownNotification> shown;
  std::unique_ptr<BusService> service;  // last: it stops before the rest goes

  // Service thread.
  void on_method(std::string_view name, GVariant* parameters, GDBusMethodInvocation* invocation) {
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
      // The "&" strings point into parameters and are copied below; the action iterator and the
      // hints are handed over and must be released here.
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                    &actions, &hints, &timeout);
      n.app_name = app;
      n.summary = summary;
      n.body = body;
      const char* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
      g_variant_iter_free(actions);
      const char* entry = nullptr;
      // entry points into hints, so it has to be copied before hints is released.
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
      g_variant_unref(hints);
      {
        std::lock_guard lock(mutex);
        // A nonzero replaces keeps that id and uses up no new one. Two calls with 0 get 1 and 2, a
        // call replacing 1 gets 1 again, and the next new one gets 3.
        n.id = replaces ? replaces : next_id++;
        // A replacement is appended and the earlier entry stays, so one id can occur more than
        // once in the list.
        shown.push_back(n);
      }
      // The reply follows the recording, so a caller that has its id already finds the
      // notification in shown().
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
    } else {
      // CloseNotification ends up here: it gets an empty reply, and neither the list nor the bus
      // shows a trace of it.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
};

StandInNotifications::StandInNotifications() : state_(std::make_unique<State>()) {
  state_->service = std::make_unique<BusService>(BusService::Settings{
      "org.freedesktop.Notifications",
      "/org/freedesktop/Notifications",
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
      [state = state_.get()](std::string_view method, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
        // The raw pointer stays valid because State owns the service, whose thread is joined
        // before the other members are destroyed.
        state->on_method(method, parameters, invocation);
      },
      {},
      {}});
}

StandInNotifications::~StandInNotifications() = default;

std::vector<ShownNotification> StandInNotifications::shown() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown;
}

void StandInNotifications::invoke(std::uint32_t id, const std::string& action) {
  state_->service->emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
}

}  // namespace cuspira::testing
