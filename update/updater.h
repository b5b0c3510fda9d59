// The update component "updater": its settings and their validation when the application
// is built. The component offers four page commands, but no permission grants them and the
// program never calls it, so nothing here ever contacts the update feed.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "url/url.h"

namespace cuspira::update {

// The component's name and the name of its settings entry.
inline constexpr std::string_view kComponentName = "updater";

// The component's page commands ("plugin:updater|<name>").
inline constexpr std::array<std::string_view, 4> kCommands = {"check", "download", "install",
                                                              "download_and_install"};

inline constexpr std::string_view kInsecureEndpointError =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct UpdaterSettings {
  // Feed URLs in the order they would be tried.
  std::vector<url::Url> endpoints;
  // Public key that downloads would be verified with (may be empty).
  std::string pubkey;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  // Installer options for another operating system, kept as given and never used here.
  std::optional<nlohmann::json> windows;
};

// Decodes the settings object. Errors: not an object, missing `pubkey`, a key together with
// its alternative spelling, a wrong JSON type, an endpoint that is not an absolute URL.
// Unknown keys are ignored. Any thread; pure.
Result<UpdaterSettings> decode_updater_settings(const nlohmann::json& value);

// Checks decoded settings: unless insecure transport is allowed, every endpoint must use
// https. Pure.
Status validate_updater_settings(const UpdaterSettings& settings);

// Sets the component up from its "updater" settings entry (null when the configuration has
// none): decodes and validates. The error names the entry and carries the reason. Called
// once by the application build on the main thread; the caller keeps the result.
Result<UpdaterSettings> setup_updater(const nlohmann::json* settings);

}  // namespace cuspira::update
