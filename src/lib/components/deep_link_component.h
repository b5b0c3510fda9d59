// The deep-link component, registered as "deep-link": receives URLs of the program's own
// scheme from the operating system (through App::set_open_urls_handler), emits each
// delivery as the event "deep-link://new-url" to pages and native listeners, and keeps
// the most recent delivery as its current list.
//
// Only URLs whose scheme is in the component's scheme list are accepted. On Linux the
// URLs arrive as command-line arguments of a launch, so without this filter anyone who
// can start the program could push an arbitrary address (a web page, a file) into the
// event; the system itself only ever hands over the registered scheme.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/app.h"
#include "url/url.h"

namespace cuspira::components {

// The event every delivery is emitted as.
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The URLs of one delivery that are kept: those that parse as absolute URLs and whose
// scheme is in `schemes`, in delivery order. Pure; any thread.
std::vector<url::Url> accepted_deep_links(const std::vector<std::string>& delivered,
                                          const std::vector<std::string>& schemes);

// The event payload: a JSON array of the URLs' serialisations. Pure; any thread.
nlohmann::json deep_link_payload(const std::vector<url::Url>& urls);

class DeepLinkComponent final : public casement::Component {
 public:
  // Sends one event; its result is ignored. Called on the main thread.
  using Emit = std::function<void(std::string_view event, const nlohmann::json& payload)>;

  // Called once by the application build on the main thread: takes the scheme list from
  // the configuration (AppConfig::deep_link_schemes, checked and in lower case there) and
  // becomes the receiver of delivered URLs, which it emits through `app.bridge()`. Its
  // component settings entry is written from that same list and not read again.
  Status setup(casement::App& app, const nlohmann::json* settings) override;

  // Its page commands ("get_current", "register", "unregister", "is_registered") are
  // granted to no page; none is served (no `commands` of its own), so the bridge answers
  // that the command is not found should a permission set ever let one through.

  // Sets the schemes whose links are accepted (lower case, as the configuration gives
  // them). Setup calls it; tests may too.
  void configure(std::vector<std::string> schemes);

  // Handles one delivery (main thread): keeps the accepted URLs; when any remain, emits
  // them with `emit` and then replaces the current list.
  void deliver(const std::vector<std::string>& delivered, const Emit& emit);

  // The most recent accepted delivery, or nothing before the first. Any thread.
  std::optional<std::vector<url::Url>> current() const;

  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> schemes_;  // set once at setup
  mutable std::mutex mutex_;          // guards current_
  std::optional<std::vector<url::Url>> current_;
};

}  // namespace cuspira::components
