// Request routing of the stand-in web app server (`cuspira-standin`): plain decisions
// on host names and paths, free of any server library so they are unit-tested alone.
// All functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cuspira::e2e {

// The web app's host in the end-to-end build.
inline constexpr std::string_view kAppHost = "app.cuspira.localhost";
// The web app's host in the lookup variant, whose name goes through the system resolver.
inline constexpr std::string_view kLookupAppHost = "app.cuspira.test";
// The update feed's host: any request there means an update check happened.
inline constexpr std::string_view kUpdatesHost = "updates.cuspira-releases.localhost";

enum class HostRole { kApp, kUpdates, kOther };

// The host name of a Host header: lower-cased, port and one trailing dot removed.
// "" when the header is empty or malformed.
std::string host_name(std::string_view host_header);

HostRole host_role(std::string_view host_name);

// Maps a request path onto a file below a host's page folder: "/a/b.html" -> "a/b.html",
// and a path ending in "/" to its "index.html". Nothing (a 404) for paths that could
// leave the folder or name hidden files: "..", ".x" segments, "\", NUL, "//", or bytes
// outside [A-Za-z0-9._/-].
std::optional<std::string> page_file(std::string_view url_path);

// Scenario names are file stems: [a-z0-9-], 1 to 64 bytes.
bool valid_scenario_name(std::string_view name);

// Content type by file extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view file);

}  // namespace cuspira::e2e
