// Bringing a browser-based sign-in back into the window: a URL of the program's own
// scheme, delivered by the operating system, is mapped onto the web app's base URL and
// the main window's page navigates there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "url/url.h"

namespace cuspira {

// Label of the program's one window.
inline constexpr std::string_view kMainWindowLabel = "main";

// The web app page a deep link leads to: base_url_text + "/" + host (or nothing) + path,
// then "?" + query only when the URL has a query (an empty one included). Scheme, user
// information, port and fragment are dropped. Pure.
std::string deep_link_target(const url::Url& deep_link, std::string_view base_url_text);

// "window.location.href = " + the target as a JSON string literal + ";". Backslash,
// double quote and control characters are escaped; every other character, non-ASCII
// included, passes unchanged. A target that cannot be encoded (invalid UTF-8) becomes
// the empty literal "". Pure.
std::string navigation_script(std::string_view target);

// The URLs of one deep-link event payload: only when the whole text is a JSON array
// (JSON whitespace around it allowed) whose elements are all strings that parse as
// absolute URLs; nothing otherwise. Pure.
std::optional<std::vector<url::Url>> parse_deep_link_payload(std::string_view payload);

// A window with a web view, as the deep-link handler uses it. Implemented by the shell.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  // Starts evaluating `script` in the current page; does not wait for its result.
  virtual Status evaluate_script(std::string_view script) = 0;
  // Asks for the window to take keyboard focus.
  virtual Status request_focus() = 0;
  // The page was asked to go to `url` (by evaluate_script): makes sure the window gets
  // there even when the page does not answer. Default: nothing more.
  virtual Status leave_page_for(std::string_view url) {
    (void)url;
    return ok_status();
  }
};

// Looks windows up. Implemented by the shell.
class WindowFinder {
 public:
  virtual ~WindowFinder() = default;
  // The window labelled `label` if it exists and carries a web view, else null. The
  // pointer is borrowed and valid until control returns to the event loop.
  virtual WebWindow* find_web_window(std::string_view label) = 0;
};

// Handles the URLs of one deep-link delivery: the first URL's target page under
// `base_url_text` (the program passes the configuration's web_app_origin()) is assigned
// to the main window's location and the window is asked to take focus (also when the
// evaluation failed). An empty list or a missing window does nothing; nothing is reported.
// Called by the deep-link subscription on the main thread.
void handle_deep_link(const std::vector<url::Url>& urls, WindowFinder& windows,
                      std::string_view base_url_text);

}  // namespace cuspira
