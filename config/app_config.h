// The built-in configuration: one immutable value compiled into the program. It is
// built once, on the start-up thread, and then owned by the application, which lends it
// read-only to every part that asks. Nothing reads configuration from files or the
// environment.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "url/url.h"

namespace cuspira::config {

// The program's own link scheme: the deep-link component's one scheme, whose links only
// ever come from outside the program (the window never launches them).
inline constexpr std::string_view kDeepLinkScheme = "cuspira";

// The deep-link schemes the configuration carries: the component accepts links of these,
// and the packages register the program as their handler.
inline constexpr std::array<std::string_view, 1> kDeepLinkSchemes = {kDeepLinkScheme};

// A deep-link scheme list checked: every entry a URL scheme name (an ASCII letter, then
// letters, digits, "+", "-" or "."), given back in lower case, in order. Fails with
// "deep-link schemes: " and what is wrong with the first bad entry. Pure; any thread.
Result<std::vector<std::string>> check_deep_link_schemes(std::span<const std::string_view> names);

// Semantic version (https://semver.org/), compared by precedence.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;     // "" when none
  std::string build_metadata;  // "" when none; ignored by comparison
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // row by row, 8 bits per channel
};

struct PackageInfo {
  std::string name;                  // "Cuspira"
  SemVer version;                    // the project's version (config/version.h)
  std::vector<std::string> authors;  // {"Cuspira"}
  std::string description;
  std::string package_name;  // "cuspira-desktop"
};

struct Packaging {
  std::vector<std::string> icons;     // "icons/32x32.png", ... in order
  std::string minimum_macos_version;  // "10.13"
  struct Dmg {
    int window_width = 0, window_height = 0;
    int app_x = 0, app_y = 0, applications_link_x = 0, applications_link_y = 0;
  } dmg;
  std::string minimum_ios_version;    // "14.0"
  std::string linux_package_release;  // "1"
};

class AppConfig;
class Permissions;  // the page permission table (config/permissions.h)

// Builds the whole value. Called exactly once, on the start-up thread. Fails only when
// a compiled-in literal does not parse, which is a defect of the build.
Result<AppConfig> build_config();

// The start of the failure text for a base URL that does not parse.
inline constexpr std::string_view kRemoteUrlFailure = "REMOTE_URL must parse: ";

// The web app's base URL as configured ("scheme://host[:port]", no path) parsed into the
// frontend location, with path "/". The one place the program parses it: every other
// reader takes the parsed value from the configuration. Fails with kRemoteUrlFailure
// followed by the parser's error. Pure; any thread.
Result<url::Url> parse_remote_url(std::string_view remote_url);

class AppConfig {
 public:
  // Identity.
  const std::string& product_name() const { return product_name_; }
  // The project's version (config/version.h), as text and parsed.
  const std::string& version_text() const { return version_text_; }
  const SemVer& version() const { return version_; }
  const std::string& bundle_identifier() const { return bundle_identifier_; }

  // Web content: the web app's base URL with path "/", held parsed (the development URL
  // is the same value), and its serialised origin ("https://app.cuspira.com"), which is
  // also the base URL's text without the trailing slash. Only on a built value.
  const url::Url& frontend_location() const { return *frontend_location_; }
  const url::Url& development_url() const { return *frontend_location_; }
  const std::string& web_app_origin() const { return web_app_origin_; }

  // The deep-link schemes, checked and in lower case: what the deep-link component
  // accepts and what the packages register. Its component settings entry
  // ({"desktop": {"schemes": [...]}}) is written from this list.
  const std::vector<std::string>& deep_link_schemes() const { return deep_link_schemes_; }

  // Component settings by component name; nullptr when the component has no entry.
  const nlohmann::json* component_settings(std::string_view component) const;

  const Icon& default_window_icon() const { return icon_; }
  const PackageInfo& package_info() const { return package_; }
  const Packaging& packaging() const { return packaging_; }
  // The embedded asset table: path to content. This program embeds no files, so it is
  // empty and every lookup finds nothing.
  std::optional<std::string_view> asset(std::string_view path) const;
  std::size_t asset_count() const { return assets_.size(); }

 private:
  friend Result<AppConfig> build_config();
  std::string product_name_, version_text_, bundle_identifier_;
  SemVer version_;
  std::optional<url::Url> frontend_location_;
  std::string web_app_origin_;
  std::vector<std::string> deep_link_schemes_;
  std::map<std::string, std::string, std::less<>> assets_;  // none
  std::map<std::string, nlohmann::json, std::less<>> component_settings_;
  Icon icon_;
  PackageInfo package_;
  Packaging packaging_;
};

}  // namespace cuspira::config
