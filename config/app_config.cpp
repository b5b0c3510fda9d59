// The built-in configuration: every entry is a literal or a build setting; only the
// base URL and the version are parsed while building.
#include "config/app_config.h"

#include <string>
#include <utility>

#include "config/default_icon.h"
#include "config/settings.h"

namespace cuspira::config {
namespace {

constexpr std::string_view kProductName = "Cuspira";
constexpr std::string_view kPackageName = "cuspira-desktop";

std::map<std::string, nlohmann::json, std::less<>> make_component_settings() {
  std::map<std::string, nlohmann::json, std::less<>> map;
  // The explicit array call keeps a lone scheme as a JSON list, so "schemes" has the same shape
  // for one entry as for several.
  nlohmann::json schemes = nlohmann::json::array({kDeepLinkScheme});
  map.emplace("deep-link", nlohmann::json::object(
                               {{"desktop", nlohmann::json::object({{"schemes", schemes}})}}));
  map.emplace("updater", nlohmann::json::object(
                             {{"endpoints", nlohmann::json::array({settings::update_endpoint()})},
                              {"pubkey", ""}}));
  return map;
}

Packaging make_packaging() {
  Packaging p;
  p.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  p.minimum_macos_version = "10.13";
  // The horizontal positions mirror each other in the 660-wide window: the app is at 180 from the
  // left, the link at 660 - 480 = 180 from the right. A new width needs new x values to keep that
  // balance.
  p.dmg.window_width = 660;
  p.dmg.window_height = 400;
  p.dmg.app_x = 180;
  p.dmg.app_y = 170;
  p.dmg.applications_link_x = 480;
  p.dmg.applications_link_y = 170;
  p.minimum_ios_version = "14.0";
  p.linux_package_release = "1";
  return p;
}

PackageInfo make_package_info(const SemVer& version, const url::Url& base) {
  PackageInfo info;
  info.name = std::string(kProductName);
  info.version = version;
  info.authors = {"Cuspira"};
  info.description =
      "The Cuspira desktop app: a thin wrapper around the web app at " + std::string(base.href());
  info.package_name = std::string(kPackageName);
  return info;
}

Icon make_default_icon() {
  Icon icon;
  icon.width = generated::kDefaultIconWidth;
  icon.height = generated::kDefaultIconHeight;
  // The header declares the pixel array without a bound, so the end of the range has to come from
  // the separate size constant. At four bytes per pixel, a 32 by 32 icon takes 4096 bytes.
  icon.rgba.assign(generated::kDefaultIconRgba,
                   generated::kDefaultIconRgba + generated::kDefaultIconRgbaSize);
  return icon;
}

}  // namespace

Result<url::Url> parse_remote_url(std::string_view remote_url) {
  // The configured URL has no trailing slash, so one is added to give the location the path "/".
  // Text that already ended in a slash would get a second one.
  auto parsed = url::parse(std::string(remote_url) + "/");
  if (!parsed) return Error{std::string(kRemoteUrlFailure) + parsed.error()};
  return std::move(parsed).value();
}

Result<AppConfig> build_config() {
  // The version is the build's (the project's version in the top CMakeLists.txt).
  const std::string_view version_text = settings::version();
  // Both parses that can fail run before the configuration is created, so an error never comes
  // with a half-filled value.
  auto version = SemVer::parse(version_text);
  if (!version) return Error{"version '" + std::string(version_text) + "': " + version.error()};
  CUSPIRA_TRY(frontend, parse_remote_url(settings::remote_url()));

  AppConfig config;
  config.product_name_ = std::string(kProductName);
  config.version_text_ = std::string(version_text);
  config.version_ = *version;
  config.bundle_identifier_ = std::string(settings::bundle_identifier());
  config.frontend_location_ = std::move(frontend).value();
  // Reads the location from config because the line above moved it out of frontend. This line and
  // make_package_info dereference the optional, so both must follow that assignment.
  config.web_app_origin_ = config.frontend_location_->origin();
  config.component_settings_ = make_component_settings();
  config.icon_ = make_default_icon();
  config.package_ = make_package_info(*version, *config.frontend_location_);
  config.packaging_ = make_packaging();
  return config;
}

const nlohmann::json* AppConfig::component_settings(std::string_view component) const {
  // The map's std::less<> allows a search by string_view without building a std::string. The
  // returned pointer refers into the map and lasts no longer than this AppConfig.
  const auto it = component_settings_.find(component);
  return it == component_settings_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> AppConfig::asset(std::string_view /*path*/) const {
  return std::nullopt;
}

}  // namespace cuspira::config
