// X11 inspection for the end-to-end tests: which top-level windows a process shows,
// their titles, geometry and size hints, and user-like input (close, click, resize).
// Used by the test driver and by the `e2e-xtool` command, on one thread each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cuspira::e2e {

struct Size {
  int width = 0, height = 0;
};

struct WindowInfo {
  std::uint64_t id = 0;
  std::string title;        // _NET_WM_NAME (UTF-8), else WM_NAME
  std::optional<long> pid;  // _NET_WM_PID
  int x = 0, y = 0;         // position on the root window
  int width = 0, height = 0;
  bool viewable = false;         // mapped, with all its ancestors
  std::optional<Size> min_size;  // WM_NORMAL_HINTS minimum, when set
  std::optional<Size> max_size;  // WM_NORMAL_HINTS maximum, when set
};

// One connection to an X display. Not thread-safe; the caller owns it.
class XSession {
 public:
  // Connects to `display` (nullptr: $DISPLAY). Errors from windows that vanish while
  // being inspected are absorbed, never fatal.
  static Result<std::unique_ptr<XSession>> open(const char* display = nullptr);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Client windows (those carrying _NET_WM_PID or a title), found below the root window
  // without descending into a client window. With `pid`, only that process's windows.
  std::vector<WindowInfo> windows(std::optional<long> pid = std::nullopt);
  // The viewable subset of windows(pid).
  std::vector<WindowInfo> visible_windows(long pid);

  // Asks the window to close as the window manager's close button does
  // (a WM_DELETE_WINDOW client message). Fails when the window does not take it.
  Status request_close(std::uint64_t window);
  // Asks for a new size of the window, as a user's resize would.
  Status resize(std::uint64_t window, int width, int height);
  // Moves the pointer to root coordinates (x, y) and clicks the first button (XTEST).
  Status click(int x, int y);
  // Asks the window manager to minimise the window, as the title bar's button does
  // (WM_CHANGE_STATE to the iconic state).
  Status minimize(std::uint64_t window);
  // The window the window manager calls active (the root window's _NET_ACTIVE_WINDOW), when
  // it names one.
  std::optional<std::uint64_t> active_window();
  // Whether a window manager announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
  bool window_manager_running();
  // Forgets an earlier window manager's announcement, so the next one is seen anew.
  void forget_window_manager();
  // The colour of the pixel at (x, y) of the window's contents, as 0xRRGGBB.
  Result<std::uint32_t> pixel(std::uint64_t window, int x, int y);
  // Presses and releases a key combination such as "ctrl+q", "ctrl+shift+i" or "F11"
  // (modifiers: ctrl, shift, alt, super; the key: an X keysym name) in the window with
  // the input focus (XTEST).
  Status key(std::string_view combo);

 private:
  struct Impl;
  explicit XSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cuspira::e2e
