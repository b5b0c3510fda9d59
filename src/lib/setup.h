// The setup hook: creates the program's one window, "main", showing the web app, with
// the page integration script and the navigation policy, then subscribes to deep links.
#pragma once

#include <string_view>

#include "common/result.h"
#include "shell/app.h"
#include "src/deep_link.h"  // kMainWindowLabel
#include "src/navigation.h"

namespace cuspira {

inline constexpr std::string_view kMainWindowTitle = "Cuspira";
inline constexpr casement::Size kMainWindowSize{1400, 900};
inline constexpr casement::Size kMainWindowMinSize{1024, 768};
inline constexpr std::string_view kRemoteUrlFailure = "REMOTE_URL must parse: ";

// The navigation rules of the main window: the build's, with every scheme the program
// itself serves or answers (deep links, the shell's pages, the bridge, the problem page)
// never launched. Built on first use.
const NavigationRules& window_navigation_rules();

// The navigation hook of the main window: the one place where the navigation policy is
// wired to the window. Outside addresses go to the system launcher, whose child `app`
// reaps, within the window's launch limits (src/navigation.h, WindowLaunches); other
// schemes only after the user agreed in the main window's question. Built and called on
// the main thread; `app` must outlive the hook.
casement::NavigationHook navigation_hook(casement::App& app);

// The description of the main window for the web app at `remote_url`, with the page
// integration script `page_script` and the navigation hook `hook`. Fails with
// "REMOTE_URL must parse: " and the parser's error when `remote_url` does not parse.
// Pure; any thread.
Result<casement::WindowDescription> main_window_description(std::string_view remote_url,
                                                            std::string_view page_script,
                                                            casement::NavigationHook hook);

// The setup hook: called once by the shell on the main thread when the loop is ready.
// Stops the process when the compiled-in REMOTE_URL does not parse; returns the error
// when the window cannot be built or the deep-link subscription is refused. The
// subscription is the last step, so a deep link never finds a half-built window.
Status setup_main_window(casement::App& app);

}  // namespace cuspira
