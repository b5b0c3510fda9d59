// The deployment values the program is built with. They come from the CMake cache
// variables CUSPIRA_REMOTE_URL, CUSPIRA_PRODUCT_DOMAIN, CUSPIRA_IDP_DOMAINS,
// CUSPIRA_UPDATE_ENDPOINT and CUSPIRA_LAUNCHER (the end-to-end variants also turn on the
// stand-in capture devices); every compiled-in copy of them (native
// lists, page scripts, the bundle identifier) is generated from those one sources.
//
// The values live in a small library of their own (one per build variant), so the
// production program and the end-to-end test program share every other object file.
#pragma once

#include <array>
#include <string_view>

namespace cuspira::settings {

// The web app's base URL exactly as configured (no trailing slash).
std::string_view remote_url();
// The product's registrable domain, e.g. "cuspira.com".
std::string_view product_domain();
// The reversed product domain followed by "desktop", e.g. "com.cuspira.desktop".
std::string_view bundle_identifier();
// The six allowed host suffixes in their fixed order: the product domain, then the
// identity provider's app-hosting, main, API, user-content and static-content domains.
const std::array<std::string_view, 6>& allowed_suffixes();
// The update feed URL.
std::string_view update_endpoint();
// Path of the system launcher program.
std::string_view launcher();
// Whether the web views offer the engine's stand-in cameras, microphones and screens
// instead of the machine's own: only in the end-to-end builds, whose tests need capture
// devices on any machine; never in the program users run.
bool mock_capture_devices();
// The page integration script, generated from the project's version and the suffix list
// above.
std::string_view page_integration_script();

}  // namespace cuspira::settings
