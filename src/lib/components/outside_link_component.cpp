/*
 * Checks the address given to the "open" command and starts the launcher with it. The command
 * handler passes the call's JSON to open_target, gives the resulting text to start_ and puts the
 * child under the app's watch. A failure at either of the first two steps becomes the error reply
 * and ends the call. start_ is replaceable, so the command can run without a real launcher.
 */
#include "src/lib/components/outside_link_component.h"

#include <array>
#include <utility>

#include "bridge/js/page_scripts.h"
#include "config/settings.h"
#include "src/launcher.h"
#include "url/url.h"

namespace cuspira::components {
namespace {

// The schemes the click script forwards; "open" accepts nothing else.
constexpr std::array<std::string_view, 4> kOpenSchemes = {"http", "https", "mailto", "tel"};

bool openable_scheme(std::string_view scheme) {
  for (auto s : kOpenSchemes) {
    if (s == scheme) return true;
  }
  return false;
}

}  // namespace

Result<std::string> open_target(const nlohmann::json& args) {
  if (!args.is_object()) return Error{"open: arguments must be an object"};
  const auto with = args.find("with");
  // An explicit null counts as absent; any other value, even an empty text, is refused.
  if (with != args.end() && !with->is_null()) {
    return Error{"open: only the system's default handler opens addresses"};
  }
  const auto path = args.find("path");
  if (path == args.end() || !path->is_string()) return Error{"open: `path` must be a text"};
  auto parsed = url::parse(path->get_ref<const std::string&>());
  if (!parsed) return Error{"open: `path` is not an absolute URL"};
  if (!openable_scheme(parsed->scheme())) {
    return Error{"open: only http, https, mailto and tel addresses are opened"};
  }
  // The parsed URL's serialisation is returned, not the caller's text, so the launcher receives
  // exactly what was checked.
  return std::string(parsed->href());
}

OutsideLinkComponent::OutsideLinkComponent()
    : start_([](std::string_view url_text) -> Result<int> {
        CUSPIRA_TRY(pid, start_launcher(settings::launcher(), url_text));
        return static_cast<int>(*pid);
      }) {}

std::optional<std::string> OutsideLinkComponent::page_script() const {
  return std::string(bridge::outside_link_click_script());
}

bridge::CommandTable OutsideLinkComponent::commands(casement::App& app) {
  bridge::CommandTable table;
  table.add("open", [this, &app](const bridge::Call& call) {
    const nlohmann::json* args = call.json_body();
    // A call without a JSON body becomes a null value, which open_target refuses as not an object.
    auto target = open_target(args != nullptr ? *args : nlohmann::json());
    if (!target) return bridge::InvokeReply::error(target.error());
    auto pid = start_(*target);
    if (!pid) return bridge::InvokeReply::error(pid.error());
    // The exit status is dropped and the reply does not wait for it: null means the launcher
    // started, not that the address opened.
    app.watch_child(*pid, [](int) {});
    return bridge::InvokeReply::json(nullptr);
  });
  return table;
}

}  // namespace cuspira::components
