// The "window" command group: queries and actions on the window a page is in.
#include "shell/commands/commands.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;

bridge::CommandTable window_group(App& app) {
  bridge::CommandTable table;
  table.add("title", [&app](const bridge::Call& call) {
    auto window = calling_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return bridge::InvokeReply::json((*window)->title());
  });
  table.add("internal_toggle_maximize", [&app](const bridge::Call& call) {
    auto window = calling_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return unit_reply((*window)->toggle_maximize());
  });
  return table;
}

}  // namespace casement::commands
