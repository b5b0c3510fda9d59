// A stand-in desktop Settings portal for tests: owns org.freedesktop.portal.Desktop on the
// session bus, on a connection and a thread of its own, and answers
// org.freedesktop.portal.Settings for org.freedesktop.appearance color-scheme.
#pragma once

#include <cstdint>
#include <memory>

namespace cuspira::testing {

class StandInSettingsPortal {
 public:
  // Returns once the name is owned and the stand-in's loop runs, answering `color_scheme`
  // (0 no preference, 1 dark, 2 light). Without `read_one` it offers only the older Read.
  // Needs a session bus.
  explicit StandInSettingsPortal(std::uint32_t color_scheme, bool read_one = true);
  // Releases the name and stops the thread.
  ~StandInSettingsPortal();
  StandInSettingsPortal(const StandInSettingsPortal&) = delete;
  StandInSettingsPortal& operator=(const StandInSettingsPortal&) = delete;

  // Answers `color_scheme` from now on and emits SettingChanged. Any thread.
  void change(std::uint32_t color_scheme);
  // How many Read and ReadOne calls were answered. Any thread.
  int reads() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cuspira::testing
