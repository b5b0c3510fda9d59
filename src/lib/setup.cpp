#include "src/lib/setup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "config/settings.h"
#include "src/lib/deep_link_return.h"
#include "src/navigation.h"

namespace cuspira {

casement::NavigationHook navigation_hook(casement::App& app) {
  return [&app](const url::Url& url) {
    // The launcher runs detached from the decision; the shell reaps it without blocking
    // the window. Its result is of no interest.
    return allow_navigation(url, [&app](pid_t pid) { app.watch_child(pid, [](int) {}); });
  };
}

Result<casement::WindowDescription> main_window_description(std::string_view remote_url,
                                                            std::string_view page_script,
                                                            casement::NavigationHook hook) {
  auto parsed = url::parse(remote_url);
  if (!parsed) return Error{std::string(kRemoteUrlFailure) + parsed.error()};
  casement::WindowDescription window(std::string(kMainWindowLabel), std::move(*parsed));
  window.title = std::string(kMainWindowTitle);
  window.inner_size = kMainWindowSize;
  window.min_inner_size = kMainWindowMinSize;
  window.resizable = true;
  window.centered = true;
  window.inspector = true;
  window.init_scripts.emplace_back(page_script);
  window.navigation_hook = std::move(hook);
  // Recovery from faults reloads, and shows its problem page for, only what the policy
  // keeps in the window.
  window.loads_in_window = stays_in_window;
  return window;
}

Status setup_main_window(casement::App& app) {
  auto description = main_window_description(
      settings::remote_url(), settings::page_integration_script(), navigation_hook(app));
  if (!description) {
    // A compiled-in constant that does not parse is a defect of the build.
    std::fprintf(stderr, "%s\n", description.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  CUSPIRA_TRY(window, app.create_window(std::move(*description)));
  // The shell keeps the window; the program lets go of its handle here.
  window->reset();
  // Sign-in returns: from here on every deep-link delivery navigates the main window.
  return subscribe_to_deep_links(app);
}

}  // namespace cuspira
