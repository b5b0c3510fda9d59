/*
 * Checks the built-in application configuration against fixed values: identity, version order, web
 * addresses, component settings, icon, packaging and the asset table. The checks of built values
 * go through one shared configuration, which is built on first use and then only read. The base
 * URL parser and the deep-link scheme check are also called directly, since their failures cannot
 * be seen in a configuration that built successfully. Some values are compared both with a literal
 * and with the constant or setting they should match, so a change on one side alone shows up.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "config/version.h"

namespace cuspira::config {
namespace {

// Built once, on the first call, and shared by reference for the rest of the run. The check inside
// the initialiser is EXPECT_TRUE because the ASSERT macros return without a value and do not
// compile in a function that returns one.
const AppConfig& config() {
  static const AppConfig value = [] {
    auto built = build_config();
    EXPECT_TRUE(built.ok()) << built.error();
    return std::move(built).value();
  }();
  return value;
}

TEST(AppConfigIdentity, NameVersionAndIdentifier) {
  EXPECT_EQ(config().product_name(), "Cuspira");
  // The project's one version declaration (project() in the top CMakeLists.txt).
  EXPECT_EQ(config().version_text(), kProjectVersion);
  const SemVer& v = config().version();
  EXPECT_EQ(v.major, kProjectVersionMajor);
  EXPECT_EQ(v.minor, kProjectVersionMinor);
  EXPECT_EQ(v.patch, kProjectVersionPatch);
  EXPECT_EQ(v.pre_release, "");
  EXPECT_EQ(v.build_metadata, "");
  // Production settings: the product domain reversed, then "desktop", case kept.
  EXPECT_EQ(config().bundle_identifier(), "com.cuspira.desktop");
  // Together with the literal above, this ties the configuration to the setting and fixes the
  // setting's own value.
  EXPECT_EQ(config().bundle_identifier(), settings::bundle_identifier());
}

// The project's version with its parts moved by the given amounts ("" suffix: a release).
std::string project_version_plus(std::uint64_t major, std::uint64_t minor, std::uint64_t patch,
                                 std::string_view suffix = "") {
  // Nothing is carried or reset: moving 1.2.3 by one minor gives 1.3.3, which is still higher by
  // precedence. The suffix is appended as it stands, so it must bring its own hyphen, as -rc.1
  // does.
  return std::to_string(kProjectVersionMajor + major) + "." +
         std::to_string(kProjectVersionMinor + minor) + "." +
         std::to_string(kProjectVersionPatch + patch) + std::string(suffix);
}

struct VersionRow {
  const char* name;
  std::string (*other)();         // made from the project's version
  std::strong_ordering expected;  // the app version compared with `other`
};

void PrintTo(const VersionRow& row, std::ostream* os) { *os << row.name; }

class AppVersionOrder : public testing::TestWithParam<VersionRow> {};

TEST_P(AppVersionOrder, ComparesByPrecedence) {
  const std::string other_text = GetParam().other();
  auto other = SemVer::parse(other_text);
  ASSERT_TRUE(other.ok()) << other_text;
  EXPECT_EQ(config().version() <=> *other, GetParam().expected) << other_text;
}

// The first four versions are made from the project's own, so the rows hold after a version
// change. For a project at 1.2.3 they are 1.2.4, 1.3.3, 1.2.3 and 1.2.3-rc.1; the last is lower
// than 1.2.3 because a pre-release comes before its release.
INSTANTIATE_TEST_SUITE_P(
    Versions, AppVersionOrder,
    testing::Values(VersionRow{"BelowPatch", [] { return project_version_plus(0, 0, 1); },
                               std::strong_ordering::less},
                    VersionRow{"BelowMinor", [] { return project_version_plus(0, 1, 0); },
                               std::strong_ordering::less},
                    VersionRow{"Equal", [] { return project_version_plus(0, 0, 0); },
                               std::strong_ordering::equal},
                    VersionRow{"AboveItsPreRelease",
                               [] { return project_version_plus(0, 0, 0, "-rc.1"); },
                               std::strong_ordering::greater},
                    // The lowest version there is: below every release.
                    VersionRow{"AboveOldest", [] { return std::string("0.0.0-0"); },
                               std::strong_ordering::greater}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppConfigWebContent, BothUrlsAreTheBaseUrlWithRootPath) {
  for (const url::Url* u : {&config().frontend_location(), &config().development_url()}) {
    EXPECT_EQ(u->href(), "https://app.cuspira.com/");
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->hostname(), "app.cuspira.com");
    EXPECT_EQ(u->pathname(), "/");
    EXPECT_FALSE(u->has_query());
    EXPECT_FALSE(u->has_fragment());
  }
}

// The one parse of the base URL: a configured base URL gets the root path; one that does not
// parse names the setting and carries the parser's error.
struct RemoteUrlRow {
  const char* name;
  const char* remote_url;
  const char* href;  // nullptr: does not parse
};

void PrintTo(const RemoteUrlRow& row, std::ostream* os) { *os << row.name; }

class RemoteUrl : public testing::TestWithParam<RemoteUrlRow> {};

TEST_P(RemoteUrl, ParsesOnceWithRootPathOrNamesTheSetting) {
  const RemoteUrlRow& row = GetParam();
  auto parsed = parse_remote_url(row.remote_url);
  if (row.href == nullptr) {
    ASSERT_FALSE(parsed);
    // rfind with position 0 can match only at the start, so this is a prefix test. The size check
    // after it makes sure that more text follows the prefix.
    EXPECT_EQ(parsed.error().rfind("REMOTE_URL must parse: ", 0), 0u) << parsed.error();
    EXPECT_GT(parsed.error().size(), std::string("REMOTE_URL must parse: ").size());
    return;
  }
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->href(), row.href);
}

// The port 8080 is kept, but 443 is the default for https and vanishes from the result. A host
// without a scheme fails because there is no base to resolve it against, and %00 fails because it
// decodes to a NUL, which a host may not contain.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteUrl,
    testing::Values(
        RemoteUrlRow{"Production", "https://app.cuspira.com", "https://app.cuspira.com/"},
        RemoteUrlRow{"WithPort", "http://app.cuspira.localhost:8080",
                     "http://app.cuspira.localhost:8080/"},
        RemoteUrlRow{"DefaultPortDropped", "https://app.cuspira.com:443",
                     "https://app.cuspira.com/"},
        RemoteUrlRow{"SpaceInHost", "https://exa mple.com", nullptr},
        RemoteUrlRow{"NoScheme", "app.cuspira.com", nullptr},
        RemoteUrlRow{"InjectedControlCharacter", "https://app.cuspira.com%00", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The configuration's origin is the parsed base URL's, which the deep-link return and the
// navigation rules take from it.
TEST(AppConfigWebContent, OriginIsTheBaseUrlsOrigin) {
  // An origin has no path, so it lacks the closing slash that href has.
  EXPECT_EQ(config().web_app_origin(), config().frontend_location().origin());
  EXPECT_EQ(config().web_app_origin(), "https://app.cuspira.com");
}

struct ComponentRow {
  const char* name;
  const char* component;
  const char* expected_json;  // nullptr: no entry
};

void PrintTo(const ComponentRow& row, std::ostream* os) { *os << row.name; }

class ComponentSettings : public testing::TestWithParam<ComponentRow> {};

TEST_P(ComponentSettings, LookupGivesTheExactValue) {
  // A name without an entry gives a null pointer, which is checked before the dereference. The
  // match is exact, so Deep-Link finds nothing although deep-link exists. Parsed values are
  // compared, so neither key order nor spacing in the row's text matters.
  const nlohmann::json* value = config().component_settings(GetParam().component);
  if (GetParam().expected_json == nullptr) {
    EXPECT_EQ(value, nullptr);
    return;
  }
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, nlohmann::json::parse(GetParam().expected_json));
}

INSTANTIATE_TEST_SUITE_P(
    Components, ComponentSettings,
    testing::Values(
        ComponentRow{"DeepLink", "deep-link", R"({"desktop":{"schemes":["cuspira"]}})"},
        ComponentRow{
            "Updater", "updater",
            R"({"endpoints":["https://cuspira-desktop-releases.s3.amazonaws.com/latest.json"],"pubkey":""})"},
        ComponentRow{"ShellHasNone", "shell", nullptr},
        ComponentRow{"CaseMatters", "Deep-Link", nullptr}, ComponentRow{"EmptyName", "", nullptr},
        ComponentRow{"UnknownComponent", "fs", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppConfigComponents, TypedDeepLinkSchemesAreExactlyOneCuspira) {
  EXPECT_EQ(config().deep_link_schemes(), std::vector<std::string>{"cuspira"});
}

// The component settings entry is written from the typed list, never apart from it.
TEST(AppConfigComponents, DeepLinkEntryIsWrittenFromTheTypedList) {
  const nlohmann::json* deep_link = config().component_settings("deep-link");
  ASSERT_NE(deep_link, nullptr);
  // at throws when a key is missing, which fails the test, where operator[] on a const json would
  // be undefined.
  EXPECT_EQ(deep_link->at("desktop").at("schemes").get<std::vector<std::string>>(),
            config().deep_link_schemes());
}

// The check every deep-link scheme list passes before the configuration carries it.
struct SchemesRow {
  const char* name;
  std::vector<std::string_view> names;
  // An empty list and nothing are different results: a list of no names passes the check and comes
  // back empty.
  std::optional<std::vector<std::string>> schemes;  // nothing: the check fails
  // A failing row needs a text here, because an empty one is found in any message.
  const char* error_part = "";
};

void PrintTo(const SchemesRow& row, std::ostream* os) { *os << row.name; }

class DeepLinkSchemes : public testing::TestWithParam<SchemesRow> {};

TEST_P(DeepLinkSchemes, CheckedInLowerCaseOrSaysWhatIsWrong) {
  const SchemesRow& row = GetParam();
  auto checked = check_deep_link_schemes(row.names);
  if (row.schemes) {
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked, *row.schemes);
  } else {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().rfind("deep-link schemes: ", 0), 0u) << checked.error();
    EXPECT_NE(checked.error().find(row.error_part), std::string::npos) << checked.error();
  }
}

using Names = std::vector<std::string_view>;
using Schemes = std::vector<std::string>;

// Names come back in lower case. x-b.c+d shows that plus, minus and dot are accepted inside a
// name, while 1up fails because a scheme must start with a letter. One bad name fails the whole
// list, even after a good one. The message quotes the bad name with its quote and newline escaped,
// so the name cannot break the line.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkSchemes,
    testing::Values(SchemesRow{"BuiltIn", Names(kDeepLinkSchemes.begin(), kDeepLinkSchemes.end()),
                               Schemes{"cuspira"}},
                    SchemesRow{"LowerCased", Names{"Cuspira", "x-b.c+d"},
                               Schemes{"cuspira", "x-b.c+d"}},
                    SchemesRow{"NoneAcceptsNothing", Names{}, Schemes{}},
                    SchemesRow{"WithAColon", Names{"cuspira:"}, std::nullopt,
                               "\"cuspira:\" is not a URL scheme name"},
                    SchemesRow{"StartingWithADigit", Names{"1up"}, std::nullopt, "\"1up\""},
                    SchemesRow{"Empty", Names{""}, std::nullopt, "\"\" is not"},
                    SchemesRow{"InjectedQuoteAndNewline", Names{"a\"b\nc"}, std::nullopt,
                               "\"a\\\"b\\nc\" is not"},
                    SchemesRow{"BadSecondEntry", Names{"cuspira", "a b"}, std::nullopt, "\"a b\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppConfigComponents, DeepLinkSchemesIsExactlyOneCuspira) {
  const nlohmann::json* deep_link = config().component_settings("deep-link");
  ASSERT_NE(deep_link, nullptr);
  const nlohmann::json& schemes = deep_link->at("desktop").at("schemes");
  ASSERT_TRUE(schemes.is_array());
  // The count is checked before the index, since reading past the end of a const json array is
  // undefined.
  ASSERT_EQ(schemes.size(), 1u);
  EXPECT_EQ(schemes[0], "cuspira");
}

TEST(AppConfigComponents, UpdaterKeyIsPresentAndEmpty) {
  const nlohmann::json* updater = config().component_settings("updater");
  ASSERT_NE(updater, nullptr);
  // A missing key and an empty text are told apart here: at would throw on a missing key, so
  // contains comes first.
  ASSERT_TRUE(updater->contains("pubkey"));
  EXPECT_TRUE(updater->at("pubkey").is_string());
  EXPECT_EQ(updater->at("pubkey").get<std::string>(), "");
  EXPECT_EQ(updater->size(), 2u);  // no optional update keys
  ASSERT_EQ(updater->at("endpoints").size(), 1u);
  EXPECT_EQ(updater->at("endpoints")[0], std::string(settings::update_endpoint()));
}

TEST(AppConfigIcon, ThirtyTwoPixelRgbaFullyOpaque) {
  const Icon& icon = config().default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The 4096 bytes are 32 x 32 pixels of 4 bytes. Starting at 3 and stepping by 4 visits the alpha
  // bytes; index 7, for example, belongs to pixel 7 / 4 = 1. ASSERT stops at the first bad pixel
  // instead of reporting up to 1024 of them.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;
  }
  // A decoded picture, not a blank buffer: it has more than one colour.
  const bool varied = std::any_of(icon.rgba.begin(), icon.rgba.end(),
                                  [&](std::uint8_t b) { return b != icon.rgba[0]; });
  EXPECT_TRUE(varied);
}

TEST(AppConfigPackaging, Values) {
  const Packaging& p = config().packaging();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // The order of the icons counts too.
  EXPECT_EQ(p.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                               "icons/128x128@2x.png", "icons/icon.icns",
                                               "icons/icon.ico"}));
  EXPECT_EQ(p.minimum_macos_version, "10.13");
  // The app and the link mirror each other about the middle of the window: 660 / 2 = 330, and 180
  // and 480 are both 150 from it, at the same height.
  EXPECT_EQ(p.dmg.window_width, 660);
  EXPECT_EQ(p.dmg.window_height, 400);
  EXPECT_EQ(p.dmg.app_x, 180);
  EXPECT_EQ(p.dmg.app_y, 170);
  EXPECT_EQ(p.dmg.applications_link_x, 480);
  EXPECT_EQ(p.dmg.applications_link_y, 170);
  EXPECT_EQ(p.minimum_ios_version, "14.0");
  EXPECT_EQ(p.linux_package_release, "1");
}

TEST(AppConfigPackaging, PackageDescription) {
  const PackageInfo& info = config().package_info();
  EXPECT_EQ(info.name, "Cuspira");
  EXPECT_EQ(info.version, config().version());
  EXPECT_EQ(info.version.to_string(), kProjectVersion);
  EXPECT_EQ(info.authors, std::vector<std::string>{"Cuspira"});
  EXPECT_EQ(info.package_name, "cuspira-desktop");
  // The description must be a single line; its exact wording is left open apart from the two parts
  // looked for below.
  EXPECT_EQ(info.description.find('\n'), std::string::npos);
  EXPECT_NE(info.description.find("Cuspira desktop app"), std::string::npos);
  EXPECT_NE(info.description.find("https://app.cuspira.com/"), std::string::npos);
}

struct AssetRow {
  const char* name;
  const char* path;
};

void PrintTo(const AssetRow& row, std::ostream* os) { *os << row.name; }

class AssetTable : public testing::TestWithParam<AssetRow> {};

// The table itself holds nothing (an embedded file would fail here), so no lookup finds
// anything.
TEST(AssetTable, HoldsNoFiles) { EXPECT_EQ(config().asset_count(), 0u); }

TEST_P(AssetTable, LookupFindsNothing) {
  // Makes clear that the lookup fails because the table is empty, not because of how the path is
  // spelled.
  ASSERT_EQ(config().asset_count(), 0u);
  EXPECT_FALSE(config().asset(GetParam().path).has_value());
}

INSTANTIATE_TEST_SUITE_P(Lookups, AssetTable,
                         testing::Values(AssetRow{"IndexHtml", "/index.html"},
                                         AssetRow{"Root", "/"}, AssetRow{"Empty", ""},
                                         AssetRow{"NoSlash", "index.html"},
                                         AssetRow{"Script", "/assets/app.js"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::config
