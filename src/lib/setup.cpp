#include "src/lib/setup.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "bridge/protocol.h"
#include "common/names.h"
#include "config/app_config.h"
#include "config/settings.h"
#include "shell/recovery_policy.h"
#include "src/lib/deep_link_return.h"
#include "src/lib/standard_error.h"
#include "src/lib/startup_checks.h"
#include "src/navigation.h"

namespace cuspira {

NavigationRules window_navigation_rules(const config::AppConfig& config) {
  static constexpr std::array<std::string_view, 4> kInternal = {
      config::kDeepLinkScheme, names::kLocalScheme, bridge::protocol::kIpcScheme,
      casement::recovery::kProblemPageScheme};
  return make_navigation_rules(config.frontend_location(), settings::allowed_suffixes(), kInternal);
}

casement::NavigationHook navigation_hook(casement::App& app,
                                         std::shared_ptr<const NavigationRules> rules) {
  WindowLaunches::Actions actions;
  // The launcher runs detached from the decision; the shell reaps it without blocking
  // the window. Its result is of no interest.
  actions.launch = [&app](std::string_view text) {
    launch_detached(text, [&app](pid_t pid) { app.watch_child(pid, [](int) {}); });
  };
  actions.confirm = [&app](const url::Url& url, std::function<void(bool)> answer) {
    auto window = app.window(kMainWindowLabel);
    if (!window) return answer(false);
    window->ask_to_launch(url.scheme(), url.href(), std::move(answer));
  };
  actions.log = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
  };
  auto launches = std::make_shared<WindowLaunches>(*rules, std::move(actions));
  // The hook keeps the rules alive as long as the launches that borrow them.
  return [rules, launches](const casement::NavigationAction& action) {
    return launches->navigate(
        action.url, NavigationSource{action.user_gesture, action.document_url, action.referrer});
  };
}

casement::WindowDescription main_window_description(const url::Url& base,
                                                    std::string_view page_script,
                                                    casement::NavigationHook hook,
                                                    std::shared_ptr<const NavigationRules> rules) {
  casement::WindowDescription window(std::string(kMainWindowLabel), base);
  window.title = std::string(kMainWindowTitle);
  window.inner_size = kMainWindowSize;
  window.min_inner_size = kMainWindowMinSize;
  window.resizable = true;
  window.centered = true;
  window.inspector = true;
  window.mock_capture_devices = settings::mock_capture_devices();
  window.init_scripts.emplace_back(page_script);
  window.navigation_hook = std::move(hook);
  // Recovery from faults reloads, and shows its problem page for, only what the policy
  // keeps in the window.
  window.loads_in_window = [rules = std::move(rules)](const url::Url& url) {
    return stays_in_window(url, *rules);
  };
  return window;
}

namespace {

// While the program runs, the window tells the user, once, as soon as the data folder
// cannot take writes: when the engine's storage layer reports a failing write (looked
// for every second), or when the data folder, proven writable again every
// kStorageProbeInterval on a worker thread, fills up or turns read-only. One line goes to
// standard error with the notice. Nothing is watched once the notice has shown.
constexpr std::chrono::seconds kStorageReportInterval{1};

void watch_data_folder(casement::App& app) {
  struct Watch {
    bool probing = false;
    bool shown = false;
    std::chrono::seconds since_probe{0};
  };
  auto watch = std::make_shared<Watch>();
  auto show = [&app, watch](const startup::StorageProblem& problem) {
    if (watch->shown) return;
    watch->shown = true;
    std::fprintf(stderr, "%s\n", problem.line.c_str());
    std::fflush(stderr);
    if (auto window = app.window(kMainWindowLabel)) (void)window->show_notice(problem.notice);
  };
  app.run_every(kStorageReportInterval, [&app, watch, show] {
    if (watch->shown) return false;
    const std::string product = app.config().product_name();
    for (const auto& report : startup::take_storage_reports()) {
      if (auto problem = startup::reported_storage_problem(report, product)) {
        show(*problem);
        return false;
      }
    }
    watch->since_probe += kStorageReportInterval;
    if (watch->probing || watch->since_probe < startup::kStorageProbeInterval) return true;
    watch->since_probe = std::chrono::seconds(0);
    watch->probing = true;
    app.run_on_worker([&app, watch, show, product] {
      auto problem = startup::probe_data_folder(product);
      app.post_to_main([watch, show, problem = std::move(problem)] {
        watch->probing = false;
        if (problem) show(*problem);
      });
    });
    return true;
  });
}

}  // namespace

Status setup_main_window(casement::App& app) {
  auto rules = std::make_shared<const NavigationRules>(window_navigation_rules(app.config()));
  CUSPIRA_TRY(window, app.create_window(main_window_description(
                          app.config().frontend_location(), settings::page_integration_script(),
                          navigation_hook(app, rules), rules)));
  // The data folder cannot take writes (found at start): the window says so once.
  if (auto notice = startup::storage_notice(app.config().product_name())) {
    (void)(*window)->show_notice(*notice);
  } else {
    watch_data_folder(app);
  }
  // The shell keeps the window; the program lets go of its handle here.
  window->reset();
  // Sign-in returns: from here on every deep-link delivery navigates the main window.
  return subscribe_to_deep_links(app);
}

}  // namespace cuspira
