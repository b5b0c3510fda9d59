// Feeds arbitrary text to the deep-link road: as the payload of a deep-link event (what
// the program's native listener reads) and as one delivered URL. Whatever comes in, the
// page a link leads to stays on the web app, and the script that goes there is one
// assignment of one string literal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"
#include "src/deep_link.h"
#include "url/url.h"

using cuspira::fuzz::require;

namespace {

constexpr std::string_view kApp = "https://app.cuspira.com";

void check_target(const cuspira::url::Url& link) {
  const std::string target = cuspira::deep_link_target(link, kApp);
  require(target.rfind(std::string(kApp) + "/", 0) == 0);
  const std::string script = cuspira::navigation_script(target);
  const std::string_view prefix = "window.location.href = \"";
  require(script.rfind(prefix, 0) == 0 && script.size() >= prefix.size() + 2);
  require(script.substr(script.size() - 2) == "\";");
  // The literal never ends early: every quote inside it is escaped.
  const std::string_view literal(script.data() + prefix.size(), script.size() - prefix.size() - 2);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      ++i;
    } else {
      require(literal[i] != '"' && literal[i] != '\n' && literal[i] != '\r');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The event payload, as the native listener handles it.
  cuspira::fuzz::RecordingWindows windows;
  if (auto urls = cuspira::parse_deep_link_payload(input)) {
    cuspira::handle_deep_link(*urls, windows, kApp);
    require(windows.scripts.size() == (urls->empty() ? 0u : 1u));
    require(windows.focus_requests == (urls->empty() ? 0 : 1));
    for (const auto& link : *urls) check_target(link);
  } else {
    require(windows.scripts.empty());
  }

  // The input as one delivered URL.
  if (auto link = cuspira::url::parse(input)) check_target(*link);
  return 0;
}
