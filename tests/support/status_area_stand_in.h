// A stand-in status area for tests: owns org.kde.StatusNotifierWatcher on the session bus,
// on a connection and a thread of its own, and records the items registered with it and
// the bus names that vanished since it started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/bus_service.h"  // new_session_connection, for the tests that use it

namespace cuspira::testing {

class StandInStatusArea {
 public:
  // Returns once the watcher name is owned and the stand-in's loop runs. Needs a session
  // bus (DBUS_SESSION_BUS_ADDRESS).
  StandInStatusArea();
  // Releases the name and stops the thread.
  ~StandInStatusArea();
  StandInStatusArea(const StandInStatusArea&) = delete;
  StandInStatusArea& operator=(const StandInStatusArea&) = delete;

  // The service names passed to RegisterStatusNotifierItem, in order. Any thread.
  std::vector<std::string> registered() const;
  // Bus names that lost their owner. Any thread.
  std::vector<std::string> vanished() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cuspira::testing
