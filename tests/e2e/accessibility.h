// What assistive technologies see of a program: its accessible objects on the session's
// accessibility bus (AT-SPI), as a screen reader would walk them. Used by the end-to-end
// driver on its own thread; one object per test, owned by the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace cuspira::e2e {

struct Accessible {
  std::string role;  // the role's name, e.g. "progress bar", "window"
  std::string name;  // the accessible name
  int depth = 0;     // 0 for the application itself
};

class AccessibilityBus {
 public:
  // Connects to the accessibility bus the session bus names (org.a11y.Bus, started on
  // demand).
  static Result<std::unique_ptr<AccessibilityBus>> open();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // Every accessible of the application that process `pid` registered, depth first; empty
  // while it has not registered. The toolkit leaves hidden widgets out.
  std::vector<Accessible> tree(long pid);
  // Whether the application of `pid` has an accessible of `role` named `name` right now
  // (one that is not hidden).
  bool shows(long pid, const std::string& role, const std::string& name);

 private:
  struct Impl;
  explicit AccessibilityBus(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cuspira::e2e
