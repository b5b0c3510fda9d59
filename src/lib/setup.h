// The setup hook: creates the program's one window, "main", showing the web app, with
// the page integration script and the navigation policy, then subscribes to deep links.
#pragma once

#include <memory>
#include <string_view>

#include "common/result.h"
#include "config/app_config.h"
#include "shell/app.h"
#include "src/deep_link.h"  // kMainWindowLabel
#include "src/navigation.h"

namespace cuspira {

inline constexpr std::string_view kMainWindowTitle = "Cuspira";
inline constexpr casement::Size kMainWindowSize{1400, 900};
inline constexpr casement::Size kMainWindowMinSize{1024, 768};

// The navigation rules of the main window: the web app's base URL from `config`, the
// build's allowed suffixes, and every scheme the program itself serves or answers (deep
// links, the shell's pages, the bridge, the problem page) never launched. Pure.
NavigationRules window_navigation_rules(const config::AppConfig& config);

// The navigation hook of the main window: the one place where the navigation policy is
// wired to the window. Outside addresses go to the system launcher, whose child `app`
// reaps, within the window's launch limits (src/navigation.h, WindowLaunches); other
// schemes only after the user agreed in the main window's question. `rules` are shared
// with the window's other readers. Built and called on the main thread; `app` must
// outlive the hook.
casement::NavigationHook navigation_hook(casement::App& app,
                                         std::shared_ptr<const NavigationRules> rules);

// The description of the main window for the web app at `base` (the configuration's
// frontend location), with the page integration script `page_script`, the navigation
// hook `hook`, and `rules` deciding what recovery may reload. Pure; any thread.
casement::WindowDescription main_window_description(const url::Url& base,
                                                    std::string_view page_script,
                                                    casement::NavigationHook hook,
                                                    std::shared_ptr<const NavigationRules> rules);

// The setup hook: called once by the shell on the main thread when the loop is ready.
// Returns the error when the window cannot be built or the deep-link subscription is
// refused; start-up reports it. The subscription is the last step, so a deep link never
// finds a half-built window.
Status setup_main_window(casement::App& app);

}  // namespace cuspira
