#include "shell/commands/commands.h"

#include <utility>

namespace casement::commands {

namespace bridge = cuspira::bridge;

cuspira::Result<std::shared_ptr<Window>> calling_window(App& app, const bridge::Call& call) {
  auto window = app.window(call.caller.window);
  if (!window || !window->is_open()) {
    return cuspira::Error{"window \"" + call.caller.window + "\" not found"};
  }
  return window;
}

bridge::InvokeReply unit_reply(const cuspira::Status& status) {
  if (!status) return bridge::InvokeReply::error(status.error());
  return bridge::InvokeReply::json(nullptr);
}

void register_core_groups(App& app, bridge::Bridge& bridge) {
  auto worker = [&app](std::function<void()> fn) { app.run_on_worker(std::move(fn)); };
  bridge.register_group("window", window_group(app).handler(worker));
  bridge.register_group("webview", webview_group(app).handler(worker));
  bridge.register_group("app", app_group(app).handler(worker));
  bridge.register_group("path", path_group(app).handler(worker));
  bridge.register_group("resources", resources_group(app).handler(worker));
  bridge.register_group("menu", menu_group(app).handler(worker));
  bridge.register_group("tray", tray_group(app).handler(worker));
  bridge.register_group("image", image_group(app).handler(worker));
}

}  // namespace casement::commands
