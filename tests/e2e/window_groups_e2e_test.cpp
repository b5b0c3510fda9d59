// The "window" and "webview" command groups as the web app's page reaches them in the
// real window, under a real window manager (so that maximizing and the frame exist):
// every query compared with what the X server itself says about the window, the screen
// and the pointer; the maximize toggle really maximizing and restoring; a refused drag
// that leaves the window where it was; a refused title change; the inspector toggle.
#include <string>

#include "tests/e2e/e2e_fixture.h"

// Xlib after the project's headers: it defines `Status` as a macro.
#include <X11/Xlib.h>
#undef Status

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) { return {{"width", width}, {"height", height}}; }

// A plain Xlib connection for what the shared X helpers do not show: the screen, the
// window manager's frame, the pointer.
class Display11 {
 public:
  Display11() : display_(XOpenDisplay(nullptr)) {}
  ~Display11() {
    if (display_) XCloseDisplay(display_);
  }
  Display11(const Display11&) = delete;
  Display11& operator=(const Display11&) = delete;

  bool open() const { return display_ != nullptr; }
  int screen_width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int screen_height() const { return DisplayHeight(display_, DefaultScreen(display_)); }
  ::Window root() const { return DefaultRootWindow(display_); }

  void warp_pointer(int x, int y) {
    XWarpPointer(display_, 0, root(), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

  // The frame the window manager put around `client`, as {x, y, width, height}.
  json frame_of(std::uint64_t client) const {
    ::Window current = client;
    for (;;) {
      ::Window root_window = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, current, &root_window, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (parent == 0 || parent == root_window) break;
      current = parent;
    }
    ::Window root_window = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display_, current, &root_window, &x, &y, &width, &height, &border, &depth);
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  }

 private:
  Display* display_;
};

class WindowGroupsE2e : public DesktopE2eTest {
 protected:
  Display11 x11_;
};

TEST_F(WindowGroupsE2e, QueriesMatchTheXServerAndOnlyGrantedActionsRun) {
  ASSERT_TRUE(x11_.open());
  ASSERT_NO_FATAL_FAILURE(start_window_manager());
  x11_.warp_pointer(321, 234);
  ASSERT_NO_FATAL_FAILURE(start_standin("wingroups-window"));
  ASSERT_NO_FATAL_FAILURE(start_program());

  auto report = wait_for_report("wingroups-queries");
  ASSERT_TRUE(report) << "no report";
  // Read the server's view at once, while the page waits.
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  const json frame = x11_.frame_of(window->id);
  const int screen_w = x11_.screen_width(), screen_h = x11_.screen_height();

  const json& page = (*report)["report"];
  ASSERT_FALSE(page.contains("thrown")) << page.dump();
  const json& results = page["results"];
  ASSERT_EQ(results["webviewPosition"]["ok"], true) << results.dump();
  const json& offset = results["webviewPosition"]["value"];
  ASSERT_EQ(results["currentMonitor"]["ok"], true) << results.dump();
  const json monitor = results["currentMonitor"]["value"];
  ASSERT_TRUE(monitor.is_object()) << monitor.dump();

  const std::string bad_x =
      "invalid args `x` for command `monitor_from_point`: expected a number, found a string";
  struct Row {
    const char* name;
    json expected;
  };
  const Row rows[] = {
      {"getAllWindows", ok(json::array({"main"}))},
      {"title", ok("Cuspira")},
      {"scaleFactor", ok(1.0)},
      // The content area sits in the client window at the web view's offset.
      {"innerPosition",
       ok(position(window->x + offset["x"].get<int>(), window->y + offset["y"].get<int>()))},
      {"outerPosition", ok(position(frame["x"], frame["y"]))},
      {"innerSize", ok(size(1400, 900))},
      {"outerSize", ok(size(frame["width"], frame["height"]))},
      {"isFullscreen", ok(false)},
      {"isMinimized", ok(false)},
      {"isMaximized", ok(false)},
      {"isFocused", ok(true)},
      {"isDecorated", ok(true)},
      {"isResizable", ok(true)},
      {"isMaximizable", ok(true)},
      {"isMinimizable", ok(true)},
      {"isClosable", ok(true)},
      {"isVisible", ok(true)},
      {"isEnabled", ok(true)},
      {"isAlwaysOnTop", ok(false)},
      {"primaryMonitor", ok(monitor)},
      {"availableMonitors", ok(json::array({monitor}))},
      {"monitorAtCorner", ok(monitor)},
      {"monitorAtFraction", ok(monitor)},
      {"monitorOffScreen", ok(nullptr)},
      {"monitorBadX", failed(bad_x)},
      {"monitorNoY",
       failed("invalid args `y` for command `monitor_from_point`: missing required key y")},
      {"cursorPosition", ok(position(321, 234))},
      {"theme", ok("light")},
      {"activityName",
       failed("activity_name is not available on Linux: windows there belong to no activity "
              "(activities exist on Android only)")},
      {"sceneIdentifier",
       failed("scene_identifier is not available on Linux: windows there belong to no scene "
              "(scenes exist on iOS and iPadOS only)")},
      {"getAllWebviews", ok(json::array({{{"label", "main"}, {"windowLabel", "main"}}}))},
      {"webviewSize", ok(size(1400, 900))},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(results.value(row.name, json()), row.expected) << row.name;
  }

  // The one monitor is the whole virtual screen; with no panels its work area is too.
  EXPECT_EQ(monitor["position"], position(0, 0));
  EXPECT_EQ(monitor["size"], size(screen_w, screen_h));
  EXPECT_EQ(monitor["scaleFactor"], 1.0);
  EXPECT_EQ(monitor["workArea"]["size"], size(screen_w, screen_h)) << monitor.dump();
  // The web view lies below the menubar, flush left; the frame adds a title bar.
  EXPECT_EQ(offset["x"], 0);
  EXPECT_GT(offset["y"].get<int>(), 0);
  EXPECT_EQ(window->height, 900 + offset["y"].get<int>());
  EXPECT_GT(frame["height"].get<int>(), window->height) << frame.dump();

  auto toggles = wait_for_report("wingroups-toggles");
  ASSERT_TRUE(toggles) << "no second report";
  const json& acted = (*toggles)["report"]["results"];
  const Row action_rows[] = {
      {"startDragging", refused("plugin:window|start_dragging")},
      {"setTitle", refused("plugin:window|set_title")},
      {"titleAfter", ok("Cuspira")},
      {"maximize", ok(nullptr)},
      {"maximizedAfterFirst", ok(true)},
      {"restore", ok(nullptr)},
      {"maximizedAfterSecond", ok(false)},
      {"devtoolsOpen", ok(nullptr)},
      {"devtoolsClose", ok(nullptr)},
  };
  for (const Row& row : action_rows) {
    EXPECT_EQ(acted.value(row.name, json()), row.expected) << row.name;
  }
  // Maximized, the content filled the screen's width less the frame's borders.
  const json& maximized = acted["maximizedSize"]["value"];
  EXPECT_GT(maximized["width"].get<int>(), 1400) << acted.dump();
  EXPECT_LE(maximized["width"].get<int>(), screen_w) << acted.dump();

  // The refused drag left the window where it was (restoring brought it back there).
  auto after = poll_until<WindowInfo>(milliseconds(5000), [&]() -> std::optional<WindowInfo> {
    for (const auto& w : program_windows()) {
      if (w.id == window->id && w.width == window->width && w.height == window->height) return w;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(after) << "the window did not return to its size";
  EXPECT_EQ(after->x, window->x);
  EXPECT_EQ(after->y, window->y);
}

}  // namespace
}  // namespace cuspira::e2e
