// A stand-in desktop notification service for tests: owns org.freedesktop.Notifications on
// the session bus, on a connection and a thread of its own, records every notification it
// is asked to show and can play the user clicking one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cuspira::testing {

struct ShownNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string desktop_entry;         // the "desktop-entry" hint, "" when absent
};

class StandInNotifications {
 public:
  // Returns once the name is owned and the stand-in's loop runs. Needs a session bus.
  StandInNotifications();
  ~StandInNotifications();
  StandInNotifications(const StandInNotifications&) = delete;
  StandInNotifications& operator=(const StandInNotifications&) = delete;

  // The notifications shown so far, in order. Any thread.
  std::vector<ShownNotification> shown() const;
  // Emits ActionInvoked(id, action), as a click on the notification does. Any thread.
  void invoke(std::uint32_t id, const std::string& action);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cuspira::testing
