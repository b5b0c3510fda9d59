// The window's navigation policy: which addresses load inside the window and which are
// handed to the system launcher. Pure decision code over parsed URLs; it keeps no state.
#pragma once

#include <sys/types.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace cuspira {

// The path of the web app's desktop sign-in start page, which always opens in the
// default browser (the sign-in cannot run inside the window).
inline constexpr std::string_view kDesktopSignInPath = "/desktop-auth/start";

// What the policy compares against. Built once from the build settings (or by tests).
struct NavigationRules {
  // Hostname of the web app's base URL, without port; empty when the base URL has none,
  // in which case no address counts as the sign-in start page.
  std::string web_app_host;
  // Allowed host suffixes in the order they are tested.
  std::vector<std::string> allowed_suffixes;
};

// Builds the rules from a base URL text and a suffix list. Any thread; pure.
NavigationRules make_navigation_rules(std::string_view remote_url,
                                      std::span<const std::string_view> allowed_suffixes);

// The rules of this build (remote URL and suffixes from the build settings); built on
// first use and never changed afterwards.
const NavigationRules& default_navigation_rules();

// Whether `host` equals one of `suffixes` or ends with "." followed by one of them.
// Plain byte comparison: no case folding, no trailing-dot removal. Pure.
bool host_allowed(std::string_view host, std::span<const std::string> suffixes);

// Receives the serialised text of a URL that must leave the window. Called at most once
// per decision, before the decision returns.
using OpenExternally = std::function<void(std::string_view url_text)>;

// The decision for one navigation of the window's web view: true loads it in the window,
// false cancels it. Every address that is cancelled because it belongs elsewhere is first
// passed to `open_externally`. Called by the shell's navigation hook on the main thread;
// borrows everything.
bool allow_navigation(const url::Url& url, const NavigationRules& rules,
                      const OpenExternally& open_externally);

// Receives the pid of a launcher child that the caller must reap (the shell hands it to
// its child watch).
using ReapChild = std::function<void(pid_t pid)>;

// Whether the rules of this build keep `url` in the window, decided without acting on it
// (nothing is launched). Any thread; pure.
bool stays_in_window(const url::Url& url);

// The window's navigation hook as wired in the program: the rules of this build, outside
// addresses started with the build's launcher without waiting for it; the child's pid
// goes to `reap`. Launch failures are ignored. Main thread.
bool allow_navigation(const url::Url& url, const ReapChild& reap);

}  // namespace cuspira
