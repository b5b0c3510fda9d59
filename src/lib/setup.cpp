#include "src/lib/setup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "config/settings.h"

namespace cuspira {

casement::NavigationHook navigation_hook() {
  // TODO(navigation): hand every navigation to cuspira::allow_navigation with the
  // build's rules and the system launcher once the policy is built with the program.
  return [](const url::Url&) { return true; };
}

Result<casement::WindowDescription> main_window_description(std::string_view remote_url,
                                                            std::string_view page_script) {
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
  window.navigation_hook = navigation_hook();
  return window;
}

Status setup_main_window(casement::App& app) {
  auto description =
      main_window_description(settings::remote_url(), settings::page_integration_script());
  if (!description) {
    // A compiled-in constant that does not parse is a defect of the build.
    std::fprintf(stderr, "%s\n", description.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  auto window = app.create_window(std::move(*description));
  if (!window) return Error{window.error()};
  // The shell keeps the window; the program lets go of its handle here.
  window->reset();
  // TODO(deep-link): subscribe to sign-in returns through deep links (handle_deep_link)
  // once the deep-link component delivers its event.
  return ok_status();
}

}  // namespace cuspira
