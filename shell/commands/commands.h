// The shell's core command groups as the bridge addresses them ("plugin:window|title").
// Each group lives in its own file and builds a command table over the toolkit-neutral
// App and Window interfaces; a new command is one more entry in its group's table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/router.h"
#include "common/result.h"
#include "shell/app.h"

namespace casement {
class AppBridge;
}  // namespace casement

namespace casement::commands {

// The "window" group: the calling window's title, state, geometry and monitors, the
// monitor list, the cursor, internal_toggle_maximize. `app` must outlive the table.
cuspira::bridge::CommandTable window_group(App& app);
// The "webview" group: get_all_webviews, webview_position, webview_size,
// internal_toggle_devtools. `app` must outlive the table.
cuspira::bridge::CommandTable webview_group(App& app);

// The "app" group: version, name, the shell version, identifier, bundle_type,
// supports_multiple_windows, register_listener, remove_listener. `app` must outlive it.
cuspira::bridge::CommandTable app_group(App& app);
// The "path" group: resolve_directory, resolve, normalize, join, dirname, extname,
// basename, is_absolute. `app` must outlive the table.
cuspira::bridge::CommandTable path_group(App& app);

// The "resources" group: close. `app` must outlive the table.
cuspira::bridge::CommandTable resources_group(App& app);
// The "menu" group: menus, submenus and items pages build and show (menubars, popups).
// `app` must outlive the table.
cuspira::bridge::CommandTable menu_group(App& app);
// The "tray" group: status-area icons (new, get_by_id, remove_by_id and the setters).
// `app` must outlive the table.
cuspira::bridge::CommandTable tray_group(App& app);
// The "image" group: new, from_bytes, from_path, rgba, size. `app` must outlive the table.
cuspira::bridge::CommandTable image_group(App& app);

// Registers every core group with `bridge`. Called once when the application is created,
// main thread; `app` must outlive the bridge's use of the groups.
void register_core_groups(App& app, cuspira::bridge::Bridge& bridge);

// The application's bridge host for `app` (shell/app_bridge.h), built from the shell's
// neutral interface: its components and command handler, its executors, its windows'
// script evaluation, and every core group registered. Called once by the backend when it
// creates the application; main thread.
cuspira::Result<std::unique_ptr<AppBridge>> make_app_bridge(App& app);

// The commands each core group serves, by group name, the bridge's own "event" group
// included: what the permission table's core set must grant, no more and no less.
// Main thread.
std::map<std::string, std::vector<std::string>> core_group_commands(App& app);

// The open window a call came from, or an error naming the label. Main thread.
cuspira::Result<std::shared_ptr<Window>> calling_window(App& app,
                                                        const cuspira::bridge::Call& call);

// The resource id argument `key` (1 to 4294967295) of a call, or its error text.
cuspira::Result<ResourceId> resource_id_arg(const cuspira::bridge::Call& call,
                                            std::string_view key);

// The reply for a command that answers nothing on success and its error text otherwise.
cuspira::bridge::InvokeReply unit_reply(const cuspira::Status& status);

// The reply for a query: its value as `to_json` writes it, or its error text.
template <typename T, typename ToJson>
cuspira::bridge::InvokeReply query_reply(const cuspira::Result<T>& result, ToJson&& to_json) {
  if (!result) return cuspira::bridge::InvokeReply::error(result.error());
  return cuspira::bridge::InvokeReply::json(to_json(*result));
}

}  // namespace casement::commands
