// The "webview" command group: actions on the web view a page is in.
#include "shell/commands/commands.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;

bridge::CommandTable webview_group(App& app) {
  bridge::CommandTable table;
  table.add("internal_toggle_devtools", [&app](const bridge::Call& call) {
    auto window = calling_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return unit_reply((*window)->toggle_inspector());
  });
  return table;
}

}  // namespace casement::commands
