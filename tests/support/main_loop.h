// Turning the calling thread's default GLib main context in tests, for code that answers
// through the loop (windows, web views, D-Bus calls). Main thread of the test.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace cuspira::testing {

// Runs the loop until `done` holds or `limit` has passed; returns whether `done` held.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs the loop for `duration`.
inline void spin_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  spin_until([&] { return std::chrono::steady_clock::now() > end; }, duration * 2);
}

}  // namespace cuspira::testing
