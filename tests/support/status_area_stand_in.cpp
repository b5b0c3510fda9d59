/*
 * Plays the status-area watcher through a BusService and fills two lists in State: item names come
 * from the method handler, lost bus names from the NameOwnerChanged handler. The handlers write
 * and the accessors read under the one mutex in State.
 */
#include "tests/support/status_area_stand_in.h"

#include <gio/gio.h>

#include <mutex>

#include "tests/support/bus_service.h"

namespace cuspira::testing {

struct StandInStatusArea::State {
  mutable std::mutex mutex;
  std::vector<std::string> registered;
  std::vector<std::string> vanished;
  std::unique_ptr<BusService> service;  // last: it stops before the rest goes
};

StandInStatusArea::StandInStatusArea() : state_(std::make_unique<State>()) {
  // Both handlers keep this raw pointer. State is on the heap, so its address stays the same if
  // the unique_ptr moves.
  State* state = state_.get();
  state_->service = std::make_unique<BusService>(BusService::Settings{
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "</interface></node>",
      // RegisterStatusNotifierItem, the one method: records the item's service name.
      [state](std::string_view, GVariant* parameters, GDBusMethodInvocation* invocation) {
        const char* service = nullptr;
        // "&s" borrows the text from `parameters`, so there is nothing to free; the list stores
        // its own copy.
        g_variant_get(parameters, "(&s)", &service);
        {
          std::lock_guard lock(state->mutex);
          state->registered.emplace_back(service);
        }
        // The reply goes out after the name is stored, so a client that has its reply finds the
        // name in registered().
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      "NameOwnerChanged",
      [state](std::string_view, GVariant* parameters) {
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        // An empty new owner means the name left the bus; a name gained or handed over is skipped.
        if (new_owner[0] != '\0') return;
        std::lock_guard lock(state->mutex);
        state->vanished.emplace_back(name);
      }});
}

StandInStatusArea::~StandInStatusArea() = default;

std::vector<std::string> StandInStatusArea::registered() const {
  // The copy is made under the lock, so the caller's list does not change afterwards.
  std::lock_guard lock(state_->mutex);
  return state_->registered;
}

std::vector<std::string> StandInStatusArea::vanished() const {
  std::lock_guard lock(state_->mutex);
  return state_->vanished;
}

}  // namespace cuspira::testing
