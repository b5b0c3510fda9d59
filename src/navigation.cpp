#include "src/navigation.h"

#include <array>

#include "config/settings.h"
#include "src/launcher.h"

namespace cuspira {
namespace {

// What an address without a network location is, as far as the policy is concerned.
enum class LocalKind {
  kNone,           // an ordinary address: the general rules apply
  kEmptyDocument,  // the web view's own empty documents (blank frames, srcdoc frames)
  kNeverLaunch,    // content or files of this machine or this page: never leave the window
};

// about:blank and about:srcdoc are documents the web view makes itself (every blank or
// srcdoc frame navigates to them); they load nothing. Sending them to the launcher would
// open an empty browser window and break the page's frames, so they stay.
//
// data: and blob: carry the page's own content (a blob: address exists only inside the
// page that made it), javascript: runs code, and file: names files on this machine. A
// remote page must not be able to make the launcher open a local file with its default
// handler, and none of the others means anything outside the window, so these are
// cancelled without starting the launcher.
LocalKind classify_local(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "about") {
    const std::string_view path = url.pathname();
    return path == "blank" || path == "srcdoc" ? LocalKind::kEmptyDocument : LocalKind::kNone;
  }
  static constexpr std::array<std::string_view, 4> kNeverLaunched = {"file", "data", "blob",
                                                                     "javascript"};
  for (std::string_view s : kNeverLaunched) {
    if (scheme == s) return LocalKind::kNeverLaunch;
  }
  return LocalKind::kNone;
}

bool is_sign_in_start(const url::Url& url, const NavigationRules& rules) {
  return url.has_host() && !rules.web_app_host.empty() && url.hostname() == rules.web_app_host &&
         url.pathname() == kDesktopSignInPath;
}

bool leave_window(const url::Url& url, const OpenExternally& open_externally) {
  if (open_externally) open_externally(url.href());
  return false;
}

}  // namespace

NavigationRules make_navigation_rules(std::string_view remote_url,
                                      std::span<const std::string_view> allowed_suffixes) {
  NavigationRules rules;
  if (auto base = url::parse(remote_url); base.ok() && base->has_host()) {
    rules.web_app_host = std::string(base->hostname());
  }
  rules.allowed_suffixes.assign(allowed_suffixes.begin(), allowed_suffixes.end());
  return rules;
}

const NavigationRules& default_navigation_rules() {
  static const NavigationRules rules =
      make_navigation_rules(settings::remote_url(), settings::allowed_suffixes());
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

bool allow_navigation(const url::Url& url, const NavigationRules& rules,
                      const OpenExternally& open_externally) {
  // The sign-in runs in the default browser; scheme, port, query and fragment do not
  // matter here, and query and fragment travel with the address.
  if (is_sign_in_start(url, rules)) return leave_window(url, open_externally);
  switch (classify_local(url)) {
    case LocalKind::kEmptyDocument:
      return true;
    case LocalKind::kNeverLaunch:
      return false;
    case LocalKind::kNone:
      break;
  }
  // mailto:, tel: and the like go to the scheme's handler.
  if (!url.has_host()) return leave_window(url, open_externally);
  // The hostname, without port: a page of an allowed host on an explicit port still
  // belongs to that host.
  if (host_allowed(url.hostname(), rules.allowed_suffixes)) return true;
  return leave_window(url, open_externally);
}

bool stays_in_window(const url::Url& url) {
  return allow_navigation(url, default_navigation_rules(), OpenExternally{});
}

bool allow_navigation(const url::Url& url, const ReapChild& reap) {
  return allow_navigation(url, default_navigation_rules(), [&reap](std::string_view text) {
    auto child = start_launcher(settings::launcher(), text);
    if (child.ok() && reap) reap(*child);
  });
}

}  // namespace cuspira
