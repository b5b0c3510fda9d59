// The "webview" command group: the web views of the application and the one a page is
// in. Each window holds one web view, labelled like its window.
#include "shell/commands/commands.h"
#include "shell/geometry.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;
using nlohmann::json;

namespace {

// The open window holding the calling web view, or an error naming its label.
cuspira::Result<std::shared_ptr<Window>> calling_webview_window(App& app,
                                                                const bridge::Call& call) {
  auto window = app.window(call.caller.webview);
  if (!window || !window->is_open()) {
    return cuspira::Error{"webview \"" + call.caller.webview + "\" not found"};
  }
  return window;
}

json all_webviews(const App& app) {
  json out = json::array();
  for (const auto& label : app.window_labels()) {
    out.push_back({{"label", label}, {"windowLabel", label}});
  }
  return out;
}

}  // namespace

bridge::CommandTable webview_group(App& app) {
  bridge::CommandTable table;
  table.add("get_all_webviews",
            [&app](const bridge::Call&) { return bridge::InvokeReply::json(all_webviews(app)); });
  table.add("webview_position", [&app](const bridge::Call& call) {
    auto window = calling_webview_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return query_reply((*window)->webview_position(), geometry::as_json);
  });
  table.add("webview_size", [&app](const bridge::Call& call) {
    auto window = calling_webview_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return query_reply((*window)->inner_size(), geometry::as_json);
  });
  table.add("internal_toggle_devtools", [&app](const bridge::Call& call) {
    auto window = calling_window(app, call);
    if (!window) return bridge::InvokeReply::error(window.error());
    return unit_reply((*window)->toggle_inspector());
  });
  return table;
}

}  // namespace casement::commands
