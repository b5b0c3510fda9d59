// The application's bridge host built from the shell's neutral interface (shell/app.h):
// the application's components, windows and executors, and the core command groups of
// this folder. It lives with the command groups so that the shell's interface and host
// (shell/) never include them; the backend, which creates the application, calls it.
#include <iostream>
#include <utility>

#include "common/main_thread.h"
#include "config/app_config.h"
#include "shell/app_bridge.h"
#include "shell/commands/commands.h"

namespace casement::commands {

cuspira::Result<std::unique_ptr<AppBridge>> make_app_bridge(App& app) {
  AppBridgeSettings settings(app.config().frontend_location());
  settings.invoke_key = app.invoke_key();
  settings.diagnostics = &std::cerr;
  for (const auto& name : app.component_names()) {
    Component* component = app.component(name);
    settings.component_scripts.push_back([component] { return component->page_script(); });
  }
  AppBridgeServices services;
  services.post_to_main = [&app](std::function<void()> fn) { app.post_to_main(std::move(fn)); };
  services.run_on_worker = [&app](std::function<void()> fn) { app.run_on_worker(std::move(fn)); };
  services.on_main_thread = [] { return cuspira::threads::on_main_thread(); };
  // The window is looked up afresh each time, so a window that closed meanwhile is
  // simply skipped.
  services.evaluate = [&app](const std::string& webview, std::string_view script) {
    if (auto window = app.window(webview)) (void)window->evaluate_script(script);
  };
  CUSPIRA_TRY(host, AppBridge::create(std::move(settings), std::move(services)));
  // Every table is registered the same way: the components' under their names, then the
  // core groups (a core group's name wins over a component's), then the application's
  // own commands for bare names.
  cuspira::bridge::Bridge& bridge = (*host)->bridge();
  for (const auto& name : app.component_names()) {
    bridge.register_group(name, app.component(name)->commands(app));
  }
  register_core_groups(app, bridge);
  bridge.set_app_commands(app.app_commands());
  return host;
}

}  // namespace casement::commands
