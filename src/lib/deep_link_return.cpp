/*
 * Connects the deep-link event to the code that steers the web app's window. The subscription
 * builds a ShellWindowFinder for each event, and on_deep_link_event passes the parsed URLs to
 * handle_deep_link, which reaches the window through the finder's adapter.
 */
#include "src/lib/deep_link_return.h"

#include <utility>

#include "bridge/bridge.h"
#include "config/app_config.h"
#include "src/lib/components/deep_link_component.h"

namespace cuspira {

Status ShellWindowFinder::Adapter::evaluate_script(std::string_view script) {
  return window->evaluate_script(script);
}

Status ShellWindowFinder::Adapter::request_focus() { return window->focus(); }

Status ShellWindowFinder::Adapter::leave_page_for(std::string_view url) {
  return window->leave_page_for(url);
}

WebWindow* ShellWindowFinder::find_web_window(std::string_view label) {
  // The result points at found_ itself, so a second lookup changes the window behind a pointer
  // returned earlier, even when that lookup returns null.
  found_.window = app_.window(label);
  if (!found_.window || !found_.window->is_open()) return nullptr;
  return &found_;
}

void on_deep_link_event(std::string_view payload_json, WindowFinder& windows,
                        std::string_view base_url_text) {
  auto urls = parse_deep_link_payload(payload_json);
  if (urls) handle_deep_link(*urls, windows, base_url_text);
}

Status subscribe_to_deep_links(casement::App& app) {
  auto subscribed =
      app.bridge().events().subscribe(components::kNewUrlEvent, [&app](const std::string& payload) {
        ShellWindowFinder windows(app);
        on_deep_link_event(payload, windows, app.config().web_app_origin());
      });
  if (!subscribed) return Error{subscribed.error()};
  return ok_status();
}

}  // namespace cuspira
