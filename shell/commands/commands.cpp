/*
 * Holds the helpers the command groups share and the single list of groups. core_tables builds
 * fresh tables on each call. register_core_groups moves one set into the bridge, while
 * core_group_commands builds another set just to read its command names, so a group added to the
 * list appears in both. Both therefore need an App that every group can be built from.
 */
#include "shell/commands/commands.h"

#include <utility>

namespace casement::commands {

namespace bridge = cuspira::bridge;

cuspira::Result<std::shared_ptr<Window>> calling_window(App& app, const bridge::Call& call) {
  auto window = app.window(call.caller.window);
  // A window that is found but no longer open counts as missing, so callers get an open window or
  // an error.
  if (!window || !window->is_open()) {
    return cuspira::Error{"window \"" + call.caller.window + "\" not found"};
  }
  return window;
}

bridge::InvokeReply unit_reply(const cuspira::Status& status) {
  if (!status) return bridge::InvokeReply::error(status.error());
  return bridge::InvokeReply::json(nullptr);
}

namespace {

// Every core group's table, by the name the bridge addresses it with.
std::vector<std::pair<std::string, bridge::CommandTable>> core_tables(App& app) {
  std::vector<std::pair<std::string, bridge::CommandTable>> tables;
  tables.emplace_back("window", window_group(app));
  tables.emplace_back("webview", webview_group(app));
  tables.emplace_back("app", app_group(app));
  tables.emplace_back("path", path_group(app));
  tables.emplace_back("resources", resources_group(app));
  tables.emplace_back("menu", menu_group(app));
  tables.emplace_back("tray", tray_group(app));
  tables.emplace_back("image", image_group(app));
  return tables;
}

}  // namespace

void register_core_groups(App& app, bridge::Bridge& bridge) {
  for (auto& [name, table] : core_tables(app)) bridge.register_group(name, std::move(table));
}

std::map<std::string, std::vector<std::string>> core_group_commands(App& app) {
  std::map<std::string, std::vector<std::string>> served;
  for (const auto& [name, table] : core_tables(app)) served[name] = table.names();
  // The event group has no table in core_tables, so its names come from the bridge's own list and
  // operator[] creates the entry.
  served["event"].assign(std::begin(bridge::kEventCommands), std::end(bridge::kEventCommands));
  return served;
}

}  // namespace casement::commands
