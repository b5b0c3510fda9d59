// What the application builder collects, shared between the toolkit-neutral builder
// (shell/app_builder.cpp) and the platform backend that turns it into an App.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "config/app_config.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "url/url.h"

namespace casement {

struct AppBuilder::State {
  std::vector<std::pair<std::string, std::unique_ptr<Component>>> components;
  SetupHook setup_hook = [](App&) { return cuspira::ok_status(); };
  MakeCommands app_commands;  // empty: the application has no commands of its own
  std::optional<MenuModel> menu;
  bool default_menu = true;
  std::string invoke_key;
  std::optional<cuspira::url::Url> first_address;
};

namespace backend {

// Creates the platform application (event loop, menu) from the builder's state. The
// components are not yet set up. Implemented once per platform. Main thread.
cuspira::Result<std::unique_ptr<App>> create_app(AppBuilder::State state,
                                                 cuspira::config::AppConfig config);

}  // namespace backend
}  // namespace casement
