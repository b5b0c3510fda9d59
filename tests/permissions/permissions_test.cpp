/*
 * Checks how a page's request for a command is allowed or refused, from the building blocks up:
 * glob matching, sorting a page address into local or remote, expanding permission identifiers
 * into command keys, and the decision that combines them. `origin_of` produces the origin that
 * `decide` takes, and the keys from `resolve_permission` are tried against the table from
 * `Permissions::core_default`. In the parameterized suites a row's name becomes part of the test's
 * name, so it must be unique within its suite and hold only letters, digits and underscores.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <set>

#include "common/names.h"

namespace cuspira::config {
namespace {

// The web app address that page origins are compared with. A function-local static is parsed once,
// on first use, and keeps the returned reference valid for the whole run.
const url::Url& frontend() {
  static const url::Url url = *url::parse("https://app.cuspira.com/");
  return url;
}

// Classifies the page address `text` against the web app's. `schemes` lists the registered app
// schemes, whose pages count as local too. `text` must parse, because the result is dereferenced
// whatever the expectation above it reports.
RequestOrigin origin_of(std::string_view text, std::span<const std::string> schemes = {}) {
  auto url = url::parse(text);
  EXPECT_TRUE(url.ok()) << text;
  return classify_origin(*url, frontend(), schemes);
}

// ---- Glob patterns -----------------------------------------------------------------

struct GlobRow {
  const char* name;
  const char* pattern;
  const char* text;
  bool matches;
};

class GlobTest : public testing::TestWithParam<GlobRow> {};

TEST_P(GlobTest, Matches) {
  const auto& row = GetParam();
  EXPECT_EQ(glob_match(row.pattern, row.text), row.matches) << row.pattern << " vs " << row.text;
}

// StarBacktracks needs a second attempt: in "xabyabab" the first star takes "x", and if the second
// takes only "y", a final "ab" is left over. The match succeeds once the second star grows to
// "yab". Adjacent stars, as in ManyStars, act like a single one, and a pattern has to cover the
// whole text, not just a prefix or suffix of it.
INSTANTIATE_TEST_SUITE_P(Patterns, GlobTest,
                         testing::Values(GlobRow{"Literal", "main", "main", true},
                                         GlobRow{"LiteralIsNotPrefix", "main", "main2", false},
                                         GlobRow{"LiteralIsNotSuffix", "main", "xmain", false},
                                         GlobRow{"LiteralCaseSensitive", "main", "Main", false},
                                         GlobRow{"EmptyPatternEmptyText", "", "", true},
                                         GlobRow{"EmptyPatternText", "", "main", false},
                                         GlobRow{"StarAlone", "*", "anything", true},
                                         GlobRow{"StarMatchesEmpty", "main*", "main", true},
                                         GlobRow{"StarInMiddle", "ma*in", "mabbbin", true},
                                         GlobRow{"StarBacktracks", "*ab*ab", "xabyabab", true},
                                         GlobRow{"StarNeedsSuffix", "*.x", "a.y", false},
                                         GlobRow{"QuestionOneChar", "m?in", "main", true},
                                         GlobRow{"QuestionNotEmpty", "main?", "main", false},
                                         GlobRow{"ManyStars", "**a**", "bab", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Origin kind -------------------------------------------------------------------

struct OriginRow {
  const char* name;
  const char* origin;
  bool local;
};

class OriginKindTest : public testing::TestWithParam<OriginRow> {};

TEST_P(OriginKindTest, Classifies) {
  const auto& row = GetParam();
  const auto origin = origin_of(row.origin);
  EXPECT_EQ(origin.is_local(), row.local) << row.origin;
  if (!row.local) {
    // A remote origin keeps the whole normalized address, path included, not just scheme and host.
    // Comparing with the parsed href allows for a row spelled without its trailing slash.
    EXPECT_EQ(origin.url, url::parse(row.origin)->href());
  }
}

// Scheme, host and port must all agree with the web app: port 443 is the https default and so
// counts as equal, 8443 does not. Path, query and fragment play no part. SuffixLookalike starts
// with the web app's host and is still remote, so comparing prefixes would not do. The shell's own
// scheme is local only with the host "localhost".
INSTANTIATE_TEST_SUITE_P(
    Origins, OriginKindTest,
    testing::Values(
        OriginRow{"WebAppHost", "https://app.cuspira.com", true},
        OriginRow{"WebAppHostWithPathAndQuery", "https://app.cuspira.com/a/b?c=1#d", true},
        OriginRow{"WebAppHostExplicitDefaultPort", "https://app.cuspira.com:443/", true},
        OriginRow{"ShellLocalScheme", "casement://localhost/index.html", true},
        OriginRow{"ShellLocalSchemeOtherHost", "casement://example/index.html", false},
        OriginRow{"PlainHttp", "http://app.cuspira.com/", false},
        OriginRow{"OtherPort", "https://app.cuspira.com:8443/", false},
        OriginRow{"OtherHost", "https://accounts.google.com/", false},
        OriginRow{"ProductApexDomain", "https://cuspira.com/", false},
        OriginRow{"SuffixLookalike", "https://app.cuspira.com.evil.example/", false},
        OriginRow{"AboutBlank", "about:blank", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The same address is local or remote depending only on whether its scheme was passed in as
// registered.
TEST(OriginKind, RegisteredAppSchemeIsLocal) {
  const std::vector<std::string> schemes = {"asset"};
  EXPECT_TRUE(origin_of("asset://localhost/x", schemes).is_local());
  EXPECT_FALSE(origin_of("asset://localhost/x").is_local());
}

// ---- The core set ------------------------------------------------------------------

TEST(CoreSet, ResolvesToTheGrantedCommandsPerGroup) {
  // Command counts in the order core_groups() lists the groups. They add up to
  // 8+4+28+4+8+5+1+22+12 = 92, the total expected further down, so granting or removing a command
  // means changing both its group's count and that total.
  const std::vector<std::pair<std::string_view, std::size_t>> expected = {
      {"path", 8},  {"event", 4},     {"window", 28}, {"webview", 4}, {"app", 8},
      {"image", 5}, {"resources", 1}, {"menu", 22},   {"tray", 12}};
  // Has to be fatal: the loop indexes core_groups() by the length of `expected`.
  ASSERT_EQ(core_groups().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(core_groups()[i].name, expected[i].first);
    EXPECT_EQ(core_groups()[i].commands.size(), expected[i].second) << expected[i].first;
  }
  auto keys = resolve_permission("core:default");
  ASSERT_TRUE(keys.ok());
  // The set drops repeats, so a key shared by two groups would bring the size below the sum of the
  // counts.
  EXPECT_EQ(std::set<std::string>(keys->begin(), keys->end()).size(), 92u);
  EXPECT_EQ(Permissions::core_default().allowed().size(), 92u);
}

struct ResolveRow {
  const char* name;
  const char* identifier;
  std::vector<std::string> keys;  // empty: an error is expected
};

class ResolveTest : public testing::TestWithParam<ResolveRow> {};

TEST_P(ResolveTest, Resolves) {
  const auto& row = GetParam();
  auto keys = resolve_permission(row.identifier);
  if (row.keys.empty()) {
    ASSERT_FALSE(keys.ok());
    // The error repeats the identifier as it was given; for the Empty row the message therefore
    // ends in a space.
    EXPECT_EQ(keys.error(), "unknown permission " + std::string(row.identifier));
  } else {
    ASSERT_TRUE(keys.ok()) << keys.error();
    // Vectors compare element by element, so the order of the keys counts as well as their
    // content.
    EXPECT_EQ(*keys, row.keys);
  }
}

// Dashes in an identifier become underscores in the command: "allow-get-all-windows" gives
// "get_all_windows", while writing the underscores in the identifier is an error. A command
// outside the core set fails the same way as an unknown group, even when its group exists, as
// "start-dragging" shows.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, ResolveTest,
    testing::Values(
        ResolveRow{"EventDefault",
                   "core:event:default",
                   {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                    "plugin:event|emit_to"}},
        ResolveRow{"AllowWithDashes",
                   "core:window:allow-get-all-windows",
                   {"plugin:window|get_all_windows"}},
        ResolveRow{
            "ShellVersion", "core:app:allow-casement-version", {"plugin:app|casement_version"}},
        ResolveRow{"UnderscoreSpellingUnknown", "core:window:allow-get_all_windows", {}},
        ResolveRow{"NotInCoreSet", "core:window:allow-start-dragging", {}},
        ResolveRow{"UnknownGroup", "core:updater:default", {}},
        ResolveRow{"OtherNamespace", "deep-link:default", {}}, ResolveRow{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreSet, EveryEntryIsLocalMainWindowWithoutScope) {
  const auto table = Permissions::core_default();
  EXPECT_TRUE(table.denied().empty());
  for (const auto& [key, entries] : table.allowed()) {
    // Fatal because entries[0] is read right after; an empty list would make those reads invalid.
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].origin_kind, RequestOrigin::Kind::kLocal) << key;
    EXPECT_EQ(entries[0].window_patterns, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(entries[0].webview_patterns.empty()) << key;
    EXPECT_FALSE(entries[0].scope.has_value()) << key;
  }
}

// Every granted key is allowed for a local page in "main", and refused for the same page
// in another window and for a remote page in "main".
TEST(Decision, EveryGrantedKeyFollowsOriginAndWindow) {
  const auto table = Permissions::core_default();
  const auto local = origin_of("https://app.cuspira.com/");
  const auto remote = origin_of("https://accounts.google.com/");
  auto keys = resolve_permission("core:default");
  ASSERT_TRUE(keys.ok());
  for (const auto& key : *keys) {
    auto granted = table.decide(key, {"main", "main"}, local);
    ASSERT_TRUE(granted.ok()) << key;
    EXPECT_EQ(granted->entries.size(), 1u) << key;
    // Only the window label differs here; the webview is still "main". The refusal shows that
    // window patterns aren't tried against the webview label, and that an empty webview pattern
    // list doesn't grant access by itself.
    EXPECT_FALSE(table.decide(key, {"other", "main"}, local).ok()) << key;
    EXPECT_FALSE(table.decide(key, {"main", "main"}, remote).ok()) << key;
  }
}

// ---- The decision ------------------------------------------------------------------

struct DecisionRow {
  const char* name;
  const char* key;
  const char* window;
  const char* origin;
  bool allowed;
  // Zero in an allowed row means the request passes without an entry behind it.
  std::size_t entries;  // matched entries when allowed
};

class DecisionTest : public testing::TestWithParam<DecisionRow> {};

TEST_P(DecisionTest, Decides) {
  const auto& row = GetParam();
  // Shared by the rows, which is possible because deciding leaves the const table unchanged.
  static const auto table = Permissions::core_default();
  // The webview label is "main" for each row, so GrantedKeyOtherWindow is refused for its window
  // label alone.
  auto result = table.decide(row.key, {row.window, "main"}, origin_of(row.origin));
  // Fatal because the branches below read either the value or the error, and only the one matching
  // the outcome exists.
  ASSERT_EQ(result.ok(), row.allowed) << row.key;
  if (row.allowed) {
    EXPECT_EQ(result->entries.size(), row.entries);
  } else {
    // The message is the same for an unknown command, a wrong window and a remote page, so the
    // caller learns the key but not the reason.
    EXPECT_EQ(result.error(), "Command " + std::string(row.key) + " not allowed by ACL");
  }
}

constexpr const char* kApp = "https://app.cuspira.com/home";

// Keys without the "plugin:" prefix, such as "greet", pass with zero entries even for a remote
// page in another window: this table doesn't decide them. The channel fetch key passes likewise in
// spite of its prefix. Other prefixed keys need a matching entry, and "plugin:window" without a
// command has none. Labels are case-sensitive, so "Main" is refused where "main" is granted.
INSTANTIATE_TEST_SUITE_P(
    Requests, DecisionTest,
    testing::Values(
        DecisionRow{"WindowTitle", "plugin:window|title", "main", kApp, true, 1},
        DecisionRow{"ToggleMaximize", "plugin:window|internal_toggle_maximize", "main", kApp, true,
                    1},
        DecisionRow{"ToggleDevtools", "plugin:webview|internal_toggle_devtools", "main", kApp, true,
                    1},
        DecisionRow{"EventListen", "plugin:event|listen", "main", kApp, true, 1},
        DecisionRow{"ShellVersion", "plugin:app|casement_version", "main", kApp, true, 1},
        DecisionRow{"StartDragging", "plugin:window|start_dragging", "main", kApp, false, 0},
        DecisionRow{"Print", "plugin:webview|print", "main", kApp, false, 0},
        DecisionRow{"Zoom", "plugin:webview|set_webview_zoom", "main", kApp, false, 0},
        DecisionRow{"CreateWindow", "plugin:webview|create_webview_window", "main", kApp, false, 0},
        DecisionRow{"WindowClose", "plugin:window|close", "main", kApp, false, 0},
        DecisionRow{"WindowSetTitle", "plugin:window|set_title", "main", kApp, false, 0},
        DecisionRow{"UpdaterCheck", "plugin:updater|check", "main", kApp, false, 0},
        DecisionRow{"UpdaterInstall", "plugin:updater|download_and_install", "main", kApp, false,
                    0},
        DecisionRow{"ShellOpen", "plugin:shell|open", "main", kApp, false, 0},
        DecisionRow{"DeepLinkGetCurrent", "plugin:deep-link|get_current", "main", kApp, false, 0},
        DecisionRow{"DeepLinkRegister", "plugin:deep-link|register", "main", kApp, false, 0},
        DecisionRow{"UnknownComponent", "plugin:nonexistent|anything", "main", kApp, false, 0},
        DecisionRow{"PluginWithoutCommand", "plugin:window", "main", kApp, false, 0},
        DecisionRow{"GrantedKeyFromIdpPage", "plugin:window|title", "main",
                    "https://accounts.google.com/signin", false, 0},
        DecisionRow{"GrantedKeyOverHttp", "plugin:window|title", "main", "http://app.cuspira.com/",
                    false, 0},
        DecisionRow{"GrantedKeyOtherPort", "plugin:window|title", "main",
                    "https://app.cuspira.com:8443/", false, 0},
        DecisionRow{"GrantedKeyOtherWindow", "plugin:window|title", "settings", kApp, false, 0},
        DecisionRow{"GrantedKeyWindowLabelCase", "plugin:window|title", "Main", kApp, false, 0},
        DecisionRow{"ShellLocalPage", "plugin:window|title", "main",
                    "casement://localhost/index.html", true, 1},
        DecisionRow{"BareNameNotDecided", "greet", "main", kApp, true, 0},
        DecisionRow{"BareNameFromRemote", "greet", "other", "https://evil.example/", true, 0},
        DecisionRow{"ChannelFetchFromRemote", "plugin:__CASEMENT_CHANNEL__|fetch", "other",
                    "https://evil.example/", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decision, ChannelFetchKeyIsTheShellName) {
  // Ties the constant to the literal used in the ChannelFetchFromRemote row, so that row keeps
  // testing the key the shell really uses.
  EXPECT_EQ(names::kChannelFetchKey, "plugin:__CASEMENT_CHANNEL__|fetch");
}

// A denied entry wins over an allowed one when its origin kind matches, and only then.
TEST(Decision, DeniedEntriesComeFirst) {
  // The braces fill, in order, the origin kind, the URL pattern, the window patterns, the webview
  // patterns and the scope.
  PermissionEntry allow_local{RequestOrigin::Kind::kLocal, "", {"*"}, {}, std::nullopt};
  PermissionEntry allow_remote{
      RequestOrigin::Kind::kRemote, "https://*.example/*", {"main"}, {}, std::nullopt};
  PermissionEntry deny_remote{RequestOrigin::Kind::kRemote, "*", {}, {}, std::nullopt};
  // The first argument holds the allowed entries by key, the second the denied ones.
  Permissions table({{"plugin:x|y", {allow_local, allow_remote}}}, {{"plugin:x|y", {deny_remote}}});
  // A local page is untouched by the remote denial, and the "*" window pattern accepts the label
  // "any".
  EXPECT_TRUE(table.decide("plugin:x|y", {"any", "any"}, origin_of(kApp)).ok());
  // `allow_remote` matches both this address and the window "main", so the refusal can only come
  // from `deny_remote`. That entry applies although it has no window or webview patterns.
  EXPECT_FALSE(table.decide("plugin:x|y", {"main", "main"}, origin_of("https://a.example/")).ok());
}

TEST(Decision, RemoteEntriesMatchTheirUrlPatternAndWebviewLabels) {
  // With no window patterns, the webview pattern alone has to grant access, whatever the window is
  // called.
  PermissionEntry remote{
      RequestOrigin::Kind::kRemote, "https://*.example/*", {}, {"panel-?"}, std::nullopt};
  Permissions table({{"plugin:x|y", {remote}}}, {});
  // The stars in the URL pattern stand for "a" and "p". The "?" takes exactly one character, so
  // "panel-1" fits and "panel-10" does not.
  EXPECT_TRUE(table.decide("plugin:x|y", {"w", "panel-1"}, origin_of("https://a.example/p")).ok());
  EXPECT_FALSE(
      table.decide("plugin:x|y", {"w", "panel-10"}, origin_of("https://a.example/p")).ok());
  EXPECT_FALSE(table.decide("plugin:x|y", {"w", "panel-1"}, origin_of("https://a.other/p")).ok());
  // A local origin never matches a remote entry.
  EXPECT_FALSE(table.decide("plugin:x|y", {"w", "panel-1"}, origin_of(kApp)).ok());
}

}  // namespace
}  // namespace cuspira::config
