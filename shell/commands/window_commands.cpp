// The "window" command group: queries and actions on the window a page is in. Every
// query answers about the calling window; positions and sizes are physical pixels.
#include <functional>
#include <utility>

#include "shell/command_args.h"
#include "shell/commands/commands.h"
#include "shell/geometry.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;
using nlohmann::json;

namespace {

// Adds a command that answers `query(window)` about the calling window.
template <typename Query>
void add_window_query(bridge::CommandTable& table, App& app, std::string name, Query query) {
  // The handler keeps its own copy of `query`, because the one passed in is gone by the time a
  // page calls, and a reference to `app`, which must outlive the table.
  table.add(std::move(name), [&app, query](const bridge::Call& call) {
    // Looked up on each call and not at registration, so the answer follows whichever page is
    // calling. On success the first star below unwraps the result and the second the pointer
    // inside it.
    auto window = calling_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return query(**window);
  });
}

// Adds a command that answers one flag of the calling window's state.
void add_state_flag(bridge::CommandTable& table, App& app, std::string name,
                    bool WindowState::*flag) {
  // The outer lambda reads the whole state and the inner one picks a single member: for
  // "is_focused" the flag is `&WindowState::focused`, so the reply carries `state.focused`. Both
  // capture the flag by value, so a handler does not depend on the array it came from.
  add_window_query(table, app, std::move(name), [flag](const Window& window) {
    return query_reply(window.state(), [flag](const WindowState& state) { return state.*flag; });
  });
}

void add_state_flags(bridge::CommandTable& table, App& app) {
  // A new flag needs only a row here, as the loop below registers each row the same way.
  const std::pair<const char*, bool WindowState::*> flags[] = {
      {"is_fullscreen", &WindowState::fullscreen},
      {"is_minimized", &WindowState::minimized},
      {"is_maximized", &WindowState::maximized},
      {"is_focused", &WindowState::focused},
      {"is_decorated", &WindowState::decorated},
      {"is_resizable", &WindowState::resizable},
      {"is_maximizable", &WindowState::maximizable},
      {"is_minimizable", &WindowState::minimizable},
      {"is_closable", &WindowState::closable},
      {"is_visible", &WindowState::visible},
      {"is_enabled", &WindowState::enabled},
      {"is_always_on_top", &WindowState::always_on_top},
  };
  for (const auto& [name, flag] : flags) add_state_flag(table, app, name, flag);
}

// The second argument of query_reply shapes the value for JSON: positions and sizes share as_json,
// while the scale and the theme bring their own function.
void add_geometry(bridge::CommandTable& table, App& app) {
  add_window_query(table, app, "scale_factor", [](const Window& window) {
    return query_reply(window.scale_factor(), [](double scale) { return scale; });
  });
  add_window_query(table, app, "inner_position", [](const Window& window) {
    return query_reply(window.inner_position(), geometry::as_json);
  });
  add_window_query(table, app, "outer_position", [](const Window& window) {
    return query_reply(window.outer_position(), geometry::as_json);
  });
  add_window_query(table, app, "inner_size", [](const Window& window) {
    return query_reply(window.inner_size(), geometry::as_json);
  });
  add_window_query(table, app, "outer_size", [](const Window& window) {
    return query_reply(window.outer_size(), geometry::as_json);
  });
  add_window_query(table, app, "theme", [](const Window& window) {
    return query_reply(window.dark_theme(), [](bool dark) { return dark ? "dark" : "light"; });
  });
}

// The point is taken in physical pixels, because monitor_at converts the bounds before it
// compares. A monitor at the origin, 1920 logical pixels wide with scale 2, covers x from 0 up to
// but not including 3840, so x = 3000 lies on it.
bridge::InvokeReply monitor_from_point(App& app, const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  // x is checked before y, so a call with both wrong reports x alone.
  auto x = geometry::coordinate_arg(args, call.command, "x");
  if (!x) return bridge::InvokeReply::error(x.error());
  auto y = geometry::coordinate_arg(args, call.command, "y");
  if (!y) return bridge::InvokeReply::error(y.error());
  // The list is fetched once and kept, because the index from monitor_at means something only in
  // the list it searched.
  const auto monitors = app.monitors();
  std::optional<geometry::MonitorInfo> found;
  // A point on no monitor leaves `found` empty, which to_json turns into null: a normal reply and
  // not an error.
  if (auto index = geometry::monitor_at(monitors, *x, *y)) found = monitors[*index];
  return bridge::InvokeReply::json(geometry::to_json(found));
}

// Only current_monitor depends on the calling window. The others ask the App directly, without
// looking a window up.
void add_monitors(bridge::CommandTable& table, App& app) {
  add_window_query(table, app, "current_monitor", [](const Window& window) {
    return query_reply(window.current_monitor(), geometry::as_json);
  });
  table.add("primary_monitor", [&app](const bridge::Call&) {
    return bridge::InvokeReply::json(geometry::to_json(app.primary_monitor()));
  });
  table.add("available_monitors", [&app](const bridge::Call&) {
    return bridge::InvokeReply::json(geometry::to_json(app.monitors()));
  });
  table.add("monitor_from_point",
            [&app](const bridge::Call& call) { return monitor_from_point(app, call); });
  table.add("cursor_position", [&app](const bridge::Call&) {
    return query_reply(app.cursor_position(), geometry::as_json);
  });
}

// Names that exist on other platforms only: a mobile activity and a scene of a
// multi-scene application. A desktop window on Linux has neither.
void add_foreign_names(bridge::CommandTable& table) {
  // Both handlers ignore the call and answer with a fixed error, so a page that uses these names
  // learns the reason.
  table.add("activity_name", [](const bridge::Call&) {
    return bridge::InvokeReply::error(
        "activity_name is not available on Linux: windows there belong to no activity "
        "(activities exist on Android only)");
  });
  table.add("scene_identifier", [](const bridge::Call&) {
    return bridge::InvokeReply::error(
        "scene_identifier is not available on Linux: windows there belong to no scene "
        "(scenes exist on iOS and iPadOS only)");
  });
}

}  // namespace

bridge::CommandTable window_group(App& app) {
  bridge::CommandTable table;
  table.add("get_all_windows",
            [&app](const bridge::Call&) { return bridge::InvokeReply::json(app.window_labels()); });
  table.add("title", [&app](const bridge::Call& call) {
    auto window = calling_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return bridge::InvokeReply::json((*window)->title());
  });
  add_state_flags(table, app);
  add_geometry(table, app);
  add_monitors(table, app);
  add_foreign_names(table);
  // An action has no value to shape, so the outcome of the toggle goes to unit_reply and not to
  // query_reply.
  table.add("internal_toggle_maximize", [&app](const bridge::Call& call) {
    auto window = calling_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return unit_reply((*window)->toggle_maximize());
  });
  return table;
}

}  // namespace casement::commands
