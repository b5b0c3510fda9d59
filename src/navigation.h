// The window's navigation policy: which addresses load inside the window, which are handed
// to the system launcher (some only after the user agreed), and which go nowhere; and the
// limits every launch from the window is held to (who may launch, how often). Pure
// decision code over parsed URLs, apart from the program's wiring at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// What the policy compares against. Built once from the configuration and the build
// settings (or by tests).
struct NavigationRules {
  // Hostname of the web app's base URL, without port; empty when the base URL has none,
  // in which case no address counts as the sign-in start page.
  std::string web_app_host;
  // The serialised origin of the web app's base URL ("null" when it has none).
  std::string web_app_origin = "null";
  // Allowed host suffixes in the order they are tested.
  std::vector<std::string> allowed_suffixes;
  // The program's own schemes (its deep-link scheme, the schemes it serves itself), in
  // lower case: never launched from the window.
  std::vector<std::string> internal_schemes;
};

// Builds the rules from the web app's parsed base URL (the configuration's frontend
// location), a suffix list and the program's own schemes. Any thread; pure.
NavigationRules make_navigation_rules(const url::Url& base,
                                      std::span<const std::string_view> allowed_suffixes,
                                      std::span<const std::string_view> internal_schemes = {});

// Whether `host` equals one of `suffixes` or ends with "." followed by one of them.
// Plain byte comparison: no case folding, no trailing-dot removal. Pure.
bool host_allowed(std::string_view host, std::span<const std::string> suffixes);

// What the window does with one navigation.
enum class NavigationVerdict {
  kLoad,               // it loads in the window
  kCancel,             // it is cancelled and nothing leaves the window
  kLaunch,             // it is cancelled and the address goes to the launcher
  kLaunchIfConfirmed,  // it is cancelled; the address goes to the launcher only when the
                       // user agrees in a dialog naming the scheme, address and handler
};

// The decision for one navigation of the window's web view, from its address alone:
// web addresses of allowed hosts load (the sign-in start page aside, which is launched);
// other web addresses, mailto: and tel: are launched; the web view's own empty documents
// (about:blank, about:srcdoc) load; file:, data:, blob:, javascript:, every other about:,
// view-source: and the program's internal schemes are cancelled; every other scheme is
// launched only after the user confirmed. Any thread; pure.
NavigationVerdict decide_navigation(const url::Url& url, const NavigationRules& rules);

// Receives the serialised text of a URL that must leave the window. Called at most once
// per decision, before the decision returns.
using OpenExternally = std::function<void(std::string_view url_text)>;

// decide_navigation as a yes or no: true loads the navigation in the window. Addresses
// decided kLaunch are first passed to `open_externally`; nothing else is. Pure apart from
// the callback; borrows everything.
bool allow_navigation(const url::Url& url, const NavigationRules& rules,
                      const OpenExternally& open_externally);

// Whether `rules` keep `url` in the window, decided without acting on it (nothing is
// launched). Any thread; pure.
bool stays_in_window(const url::Url& url, const NavigationRules& rules);

// Where a navigation came from, as far as the window can tell.
struct NavigationSource {
  // The engine counts the navigation as the result of a user action (a click, a key).
  bool user_gesture = false;
  // The address of the top-level document the window showed when the navigation was
  // asked for ("" before the first).
  std::string_view document_url;
  // The request's Referer header ("" when it carries none).
  std::string_view referrer;
};

// Whether the navigation came from the web app's own document: the window's top-level
// document is on exactly the web app's origin, and the request's referrer, when it names
// one, names that origin too (a frame of another host inside the web app's page gives
// itself away there, unless its referrer policy hides it). Pure.
bool from_web_app(const NavigationSource& source, const NavigationRules& rules);

// The per-window bound on launches: a burst of kBurst, then one more every kInterval (a
// token bucket). Main thread; owned by the window's navigation hook.
class LaunchThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 5;
  static constexpr std::chrono::milliseconds kInterval{2000};

  LaunchThrottle(int burst = kBurst, std::chrono::milliseconds interval = kInterval);
  // Takes one launch at `now` (which never goes back) when the bucket has one; false
  // drops it.
  bool admit(Clock::time_point now);

 private:
  int burst_;
  std::chrono::milliseconds interval_;
  // The credit left as of `last_`, in milliseconds: one launch costs one interval.
  long long available_;
  Clock::time_point last_{};
  bool started_ = false;
};

// What the window does with launches: the decision above, the user-activation rule for
// documents other than the web app's, the throttle and the confirmation. One per window;
// main thread.
class WindowLaunches {
 public:
  // Starts the launcher with one address.
  using Launch = std::function<void(std::string_view url_text)>;
  // Asks the user whether `url` may be launched; `answer` is called once, later or at
  // once, with the user's answer.
  using Confirm = std::function<void(const url::Url& url, std::function<void(bool)> answer)>;
  // Writes one diagnostic line (without its newline).
  using Log = std::function<void(std::string_view line)>;
  using Now = std::function<LaunchThrottle::Clock::time_point()>;

  struct Actions {
    Launch launch;
    Confirm confirm;
    Log log;
    Now now;  // empty: the steady clock
  };

  WindowLaunches(const NavigationRules& rules, Actions actions,
                 LaunchThrottle throttle = LaunchThrottle());

  // Decides one navigation: true loads it in the window, false cancels it. A launch is
  // dropped when it does not come from the web app's own document and has no user
  // gesture, and when the throttle has none left. Each run of drops of one kind (drops no
  // more than LaunchThrottle::kInterval apart) writes one line, at its start. A confirmed
  // launch is counted when it is asked for, not when answered.
  bool navigate(const url::Url& url, const NavigationSource& source);

 private:
  enum Drop { kNoGesture = 0, kThrottled = 1 };
  void note_drop(Drop why, const url::Url& url, LaunchThrottle::Clock::time_point now);

  const NavigationRules& rules_;
  Actions actions_;
  LaunchThrottle throttle_;
  // When the latest drop of each kind happened; none yet when not `dropped_`.
  LaunchThrottle::Clock::time_point last_drop_[2]{};
  bool dropped_[2] = {false, false};
};

// The first words of every diagnostic line WindowLaunches writes.
inline constexpr std::string_view kLaunchLogPrefix = "Cuspira: ";

// Receives the pid of a launcher child that the caller must reap (the shell hands it to
// its child watch).
using ReapChild = std::function<void(pid_t pid)>;

// The build's launcher started without waiting for it; the child's pid goes to `reap`.
// Launch failures are ignored. Any thread.
void launch_detached(std::string_view url_text, const ReapChild& reap);

}  // namespace cuspira
