// The common part of the tests' stand-in desktop services: one object with one interface,
// exported under a well-known name on the session bus, on a private connection and a
// thread of its own, so that the code under test (on the test's main thread) talks to it
// over the bus as it would to the real service.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cuspira::testing {

// A new private connection to the session bus (never the process's shared singleton),
// or nullptr when there is none. The caller owns it.
GDBusConnection* new_session_connection();

class BusService {
 public:
  // Called on the service's thread for each method call; answers through `invocation`.
  using MethodHandler = std::function<void(std::string_view method, GVariant* parameters,
                                           GDBusMethodInvocation* invocation)>;
  // Called on the service's thread with a signal a subscription of `Settings::subscribe`
  // delivered: its name and parameters.
  using SignalHandler = std::function<void(std::string_view signal, GVariant* parameters)>;

  struct Settings {
    std::string name;           // the well-known name to own
    std::string path;           // the object's path
    std::string interface_xml;  // "<node><interface …>…</interface></node>"
    MethodHandler on_method;
    // Optional: signals of the bus itself (sender org.freedesktop.DBus) to receive, by
    // member name, e.g. "NameOwnerChanged".
    std::string subscribe;
    SignalHandler on_signal;
  };

  // Returns once the name is owned and the service's loop runs. Needs a session bus
  // (DBUS_SESSION_BUS_ADDRESS); without one the service runs unreachable.
  explicit BusService(Settings settings);
  // Releases the name, closes the connection and stops the thread.
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Emits `signal` of the object's interface with `parameters` (floating references are
  // taken over), from the service's thread. Any thread.
  void emit(std::string signal, GVariant* parameters);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cuspira::testing
