#include "src/navigation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "config/settings.h"
#include "src/launcher.h"

namespace cuspira {
namespace {

// Schemes that never leave the window, whatever the address.
//
// data: and blob: carry the page's own content (a blob: address exists only inside the
// page that made it), javascript: runs code, file: names files on this machine and
// view-source: shows another address's source. A remote page must not be able to make the
// launcher open a local file with its default handler, and none of the others means
// anything outside the window. about: is the engine's own (its empty documents are
// decided before this list is looked at).
constexpr std::array<std::string_view, 6> kNeverLaunched = {"file",       "data",  "blob",
                                                            "javascript", "about", "view-source"};

// Schemes whose handlers the desktop runs for ordinary links without surprises: the web
// (the default browser), mail and telephone.
constexpr std::array<std::string_view, 4> kLaunchedWithoutQuestion = {"http", "https", "mailto",
                                                                      "tel"};

bool listed(std::string_view scheme, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), scheme) != list.end();
}

bool is_sign_in_start(const url::Url& url, const NavigationRules& rules) {
  return url.has_host() && !rules.web_app_host.empty() && url.hostname() == rules.web_app_host &&
         url.pathname() == kDesktopSignInPath;
}

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The serialised origin of an address text, or "null" when it does not parse as one.
std::string origin_of(std::string_view text) {
  auto parsed = url::parse(text);
  return parsed ? parsed->origin() : std::string("null");
}

}  // namespace

NavigationRules make_navigation_rules(const url::Url& base,
                                      std::span<const std::string_view> allowed_suffixes,
                                      std::span<const std::string_view> internal_schemes) {
  NavigationRules rules;
  if (base.has_host()) {
    rules.web_app_host = std::string(base.hostname());
    rules.web_app_origin = base.origin();
  }
  rules.allowed_suffixes.assign(allowed_suffixes.begin(), allowed_suffixes.end());
  for (std::string_view scheme : internal_schemes) {
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rules.internal_schemes.push_back(std::move(lower));
  }
  return rules;
}

bool host_allowed(std::string_view host, std::span<const std::string> suffixes) {
  for (const std::string& suffix : suffixes) {
    if (host == suffix) return true;
    if (host.size() > suffix.size() && host.ends_with(suffix) &&
        host[host.size() - suffix.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

NavigationVerdict decide_navigation(const url::Url& url, const NavigationRules& rules) {
  // The sign-in runs in the default browser; scheme, port, query and fragment do not
  // matter here, and query and fragment travel with the address.
  if (is_sign_in_start(url, rules)) return NavigationVerdict::kLaunch;
  // The parser gives schemes in lower case.
  const std::string_view scheme = url.scheme();
  // about:blank and about:srcdoc are documents the web view makes itself (every blank or
  // srcdoc frame navigates to them); they load nothing. Sending them to the launcher
  // would open an empty browser window and break the page's frames, so they stay.
  if (scheme == "about" && (url.pathname() == "blank" || url.pathname() == "srcdoc")) {
    return NavigationVerdict::kLoad;
  }
  if (listed(scheme, kNeverLaunched)) return NavigationVerdict::kCancel;
  // The program's own links come only from outside it: a page that sends one to the
  // launcher would have it delivered straight back as a deep link of its choosing.
  if (std::find(rules.internal_schemes.begin(), rules.internal_schemes.end(), scheme) !=
      rules.internal_schemes.end()) {
    return NavigationVerdict::kCancel;
  }
  if (is_web(scheme)) {
    // The hostname, without port: a page of an allowed host on an explicit port still
    // belongs to that host.
    return host_allowed(url.hostname(), rules.allowed_suffixes) ? NavigationVerdict::kLoad
                                                                : NavigationVerdict::kLaunch;
  }
  if (listed(scheme, kLaunchedWithoutQuestion)) return NavigationVerdict::kLaunch;
  // Any other scheme starts whatever the desktop has registered for it (file shares,
  // remote shells, package installers, games, ...): only with the user's consent.
  return NavigationVerdict::kLaunchIfConfirmed;
}

bool allow_navigation(const url::Url& url, const NavigationRules& rules,
                      const OpenExternally& open_externally) {
  const NavigationVerdict verdict = decide_navigation(url, rules);
  if (verdict == NavigationVerdict::kLaunch && open_externally) open_externally(url.href());
  return verdict == NavigationVerdict::kLoad;
}

bool stays_in_window(const url::Url& url, const NavigationRules& rules) {
  return decide_navigation(url, rules) == NavigationVerdict::kLoad;
}

bool from_web_app(const NavigationSource& source, const NavigationRules& rules) {
  if (rules.web_app_origin == "null") return false;
  if (origin_of(source.document_url) != rules.web_app_origin) return false;
  return source.referrer.empty() || origin_of(source.referrer) == rules.web_app_origin;
}

// ---- The throttle ------------------------------------------------------------------

LaunchThrottle::LaunchThrottle(int burst, std::chrono::milliseconds interval)
    : burst_(std::max(burst, 1)),
      interval_(std::max(interval, std::chrono::milliseconds(1))),
      available_(static_cast<long long>(burst_) * interval_.count()) {}

bool LaunchThrottle::admit(Clock::time_point now) {
  // The bucket holds milliseconds of credit: one launch costs one interval.
  const long long cost = interval_.count();
  const long long cap = static_cast<long long>(burst_) * cost;
  if (started_ && now > last_) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_);
    available_ = std::min(cap, available_ + elapsed.count());
  }
  if (!started_ || now > last_) last_ = now;
  started_ = true;
  if (available_ < cost) return false;
  available_ -= cost;
  return true;
}

// ---- The window's launches -----------------------------------------------------------

WindowLaunches::WindowLaunches(const NavigationRules& rules, Actions actions,
                               LaunchThrottle throttle)
    : rules_(rules), actions_(std::move(actions)), throttle_(throttle) {}

void WindowLaunches::note_drop(Drop why, const url::Url& url,
                               LaunchThrottle::Clock::time_point now) {
  const bool new_run = !dropped_[why] || now - last_drop_[why] > LaunchThrottle::kInterval;
  dropped_[why] = true;
  last_drop_[why] = now;
  if (!new_run || !actions_.log) return;
  std::string line(kLaunchLogPrefix);
  if (why == kNoGesture) {
    line += "not opening addresses a page asked for without a click, starting with a " +
            std::string(url.scheme()) + ": address";
  } else {
    line += "not opening more addresses for now: at most " +
            std::to_string(LaunchThrottle::kBurst) + " at once, then one every " +
            std::to_string(LaunchThrottle::kInterval.count() / 1000) + " s";
  }
  actions_.log(line);
}

bool WindowLaunches::navigate(const url::Url& url, const NavigationSource& source) {
  const NavigationVerdict verdict = decide_navigation(url, rules_);
  if (verdict == NavigationVerdict::kLoad) return true;
  if (verdict == NavigationVerdict::kCancel) return false;
  const auto now = actions_.now ? actions_.now() : LaunchThrottle::Clock::now();
  // Only the web app itself may send the user somewhere without the user asking: its
  // sign-in start page opens from a script.
  if (!source.user_gesture && !from_web_app(source, rules_)) {
    note_drop(kNoGesture, url, now);
    return false;
  }
  if (!throttle_.admit(now)) {
    note_drop(kThrottled, url, now);
    return false;
  }
  if (verdict == NavigationVerdict::kLaunch) {
    if (actions_.launch) actions_.launch(url.href());
    return false;
  }
  if (actions_.confirm) {
    actions_.confirm(url, [launch = actions_.launch, text = std::string(url.href())](bool yes) {
      if (yes && launch) launch(text);
    });
  }
  return false;
}

void launch_detached(std::string_view url_text, const ReapChild& reap) {
  auto child = start_launcher(settings::launcher(), url_text);
  if (child.ok() && reap) reap(*child);
}

}  // namespace cuspira
