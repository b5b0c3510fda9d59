/*
 * Carries a deep link from its event payload to the main window: the payload is parsed into URLs,
 * the first is mapped onto the web app's base, and a script sends the page there.
 */
#include "src/deep_link.h"

#include <nlohmann/json.hpp>

namespace cuspira {

std::string deep_link_target(const url::Url& deep_link, std::string_view base_url_text) {
  std::string target(base_url_text);
  target += '/';
  if (deep_link.has_host()) target += deep_link.hostname();
  target += deep_link.pathname();
  if (deep_link.has_query()) {
    target += '?';
    target += deep_link.query();
  }
  return target;
}

std::string navigation_script(std::string_view target) {
  std::string literal;
  try {
    // dump() throws on invalid UTF-8. Its escaping keeps a quote or backslash in the target inside
    // the string literal.
    literal = nlohmann::json(std::string(target)).dump();
  } catch (const nlohmann::json::exception&) {
    literal = "\"\"";
  }
  return "window.location.href = " + literal + ";";
}

std::optional<std::vector<url::Url>> parse_deep_link_payload(std::string_view payload) {
  const nlohmann::json value =
      nlohmann::json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return std::nullopt;  // also a parse failure (discarded value)
  std::vector<url::Url> urls;
  urls.reserve(value.size());
  for (const nlohmann::json& element : value) {
    // One bad element discards the whole payload, including URLs already parsed.
    if (!element.is_string()) return std::nullopt;
    auto parsed = url::parse(element.get_ref<const std::string&>());
    if (!parsed.ok()) return std::nullopt;
    urls.push_back(std::move(parsed).value());
  }
  return urls;
}

void handle_deep_link(const std::vector<url::Url>& urls, WindowFinder& windows,
                      std::string_view base_url_text) {
  if (urls.empty()) return;
  const std::string target = deep_link_target(urls.front(), base_url_text);
  WebWindow* window = windows.find_web_window(kMainWindowLabel);
  // The results of the three calls below are ignored, so leave_page_for and the focus request run
  // even after a failed script.
  if (window == nullptr) return;
  (void)window->evaluate_script(navigation_script(target));
  (void)window->leave_page_for(target);
  (void)window->request_focus();
}

}  // namespace cuspira
