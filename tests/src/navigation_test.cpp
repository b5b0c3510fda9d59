#include "src/navigation.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/settings.h"

namespace cuspira {
namespace {

constexpr std::array<std::string_view, 6> kSuffixes = {
    "cuspira.com",    "firebaseapp.com",       "google.com",
    "googleapis.com", "googleusercontent.com", "gstatic.com"};

const NavigationRules& rules() {
  static const NavigationRules r = make_navigation_rules("https://app.cuspira.com", kSuffixes);
  return r;
}

struct Decision {
  bool allowed = false;
  std::vector<std::string> launched;
};

Decision decide(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  Decision d;
  if (!parsed.ok()) return d;
  d.allowed = allow_navigation(*parsed, rules(),
                               [&](std::string_view out) { d.launched.emplace_back(out); });
  return d;
}

struct Row {
  const char* name;
  const char* url;
  bool allowed;
  // The text handed to the launcher; absent when nothing is launched.
  std::optional<const char*> launched;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class NavigationTest : public testing::TestWithParam<Row> {};

TEST_P(NavigationTest, DecidesAndLaunchesAtMostOnce) {
  const Row& row = GetParam();
  const Decision d = decide(row.url);
  EXPECT_EQ(d.allowed, row.allowed);
  if (row.launched) {
    ASSERT_EQ(d.launched.size(), 1u);
    EXPECT_EQ(d.launched[0], *row.launched);
  } else {
    EXPECT_TRUE(d.launched.empty()) << d.launched[0];
  }
  // An address is either loaded in the window or leaves it, never both.
  if (row.allowed) {
    EXPECT_TRUE(d.launched.empty());
  }
}

// The question recovery asks, without acting on the address, gets the decision's answer.
TEST_P(NavigationTest, StaysInWindowAnswersAsTheDecision) {
  if (settings::remote_url() != "https://app.cuspira.com") {
    GTEST_SKIP() << "the table is written for the default build settings";
  }
  const Row& row = GetParam();
  auto parsed = url::parse(row.url);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(stays_in_window(*parsed), row.allowed);
}

constexpr const char* kSignIn = "https://app.cuspira.com/desktop-auth/start";

const Row kSignInRows[] = {
    {"SignInWithQueryAndFragment",
     "https://app.cuspira.com/desktop-auth/start?return=%2Fhome&state=a1#frag", false,
     "https://app.cuspira.com/desktop-auth/start?return=%2Fhome&state=a1#frag"},
    {"SignInPlain", kSignIn, false, kSignIn},
    {"SignInOverHttp", "http://app.cuspira.com/desktop-auth/start", false,
     "http://app.cuspira.com/desktop-auth/start"},
    {"SignInWithPort", "https://app.cuspira.com:8443/desktop-auth/start?x=1", false,
     "https://app.cuspira.com:8443/desktop-auth/start?x=1"},
    {"SignInUpperCaseHostNormalised", "https://APP.Cuspira.COM/desktop-auth/start", false, kSignIn},
    {"SignInWithUserInfo", "https://u:p@app.cuspira.com/desktop-auth/start", false,
     "https://u:p@app.cuspira.com/desktop-auth/start"},
    {"SignInPathTrailingSlashLoads", "https://app.cuspira.com/desktop-auth/start/", true, {}},
    {"SignInPathOtherCaseLoads", "https://app.cuspira.com/Desktop-Auth/Start", true, {}},
    {"SignInPathPrefixLoads", "https://app.cuspira.com/desktop-auth/starting", true, {}},
    {"SignInPathOnProductDomainLoads", "https://cuspira.com/desktop-auth/start", true, {}},
    {"SignInPathOnSubdomainOfAppHostLoads",
     "https://x.app.cuspira.com/desktop-auth/start",
     true,
     {}},
    {"OtherPageOnAppHostLoads", "https://app.cuspira.com/desktop-auth", true, {}},
};
INSTANTIATE_TEST_SUITE_P(SignIn, NavigationTest, testing::ValuesIn(kSignInRows),
                         [](const auto& info) { return std::string(info.param.name); });

const Row kHostRows[] = {
    {"AppRoot", "https://app.cuspira.com/", true, {}},
    {"AppHostOnExplicitPortLoads", "https://app.cuspira.com:8443/home", true, {}},
    {"ProductDomainItself", "https://cuspira.com/", true, {}},
    {"AppHostingDomainItself", "https://firebaseapp.com/", true, {}},
    {"MainDomainItself", "https://google.com/", true, {}},
    {"ApiDomainItself", "https://googleapis.com/", true, {}},
    {"UserContentDomainItself", "https://googleusercontent.com/", true, {}},
    {"StaticDomainItself", "https://gstatic.com/", true, {}},
    {"AuthHandlerSubdomain", "https://cuspira-prod.firebaseapp.com/__/auth/handler?x=1", true, {}},
    {"AccountsSubdomain", "https://accounts.google.com/o/oauth2/auth", true, {}},
    {"DeepSubdomain", "https://a.b.c.d.googleapis.com/v1", true, {}},
    {"UserContentSubdomain", "https://lh3.googleusercontent.com/a/photo", true, {}},
    {"StaticSubdomainOverHttp", "http://fonts.gstatic.com/s/x.woff2", true, {}},
    {"EntryGluedToLabel", "https://evilcuspira.com/login", false, "https://evilcuspira.com/login"},
    {"IdpEntryGluedToLabel", "https://notgoogle.com/", false, "https://notgoogle.com/"},
    {"EntryAsLeadingLabels", "https://cuspira.com.evil.example/", false,
     "https://cuspira.com.evil.example/"},
    {"TrailingDotHost", "https://app.cuspira.com./", false, "https://app.cuspira.com./"},
    {"TrailingDotEntry", "https://google.com./", false, "https://google.com./"},
    {"OutsideHost", "https://partner.example/page?q=1#top", false,
     "https://partner.example/page?q=1#top"},
    {"Ipv4", "http://127.0.0.1:8080/", false, "http://127.0.0.1:8080/"},
    {"Ipv6", "https://[::1]/", false, "https://[::1]/"},
    {"OtherSchemeWithHost", "zoommtg://zoom.example/join?id=1", false,
     "zoommtg://zoom.example/join?id=1"},
    {"OwnSchemeWithHost", "cuspira://auth/callback?code=1", false,
     "cuspira://auth/callback?code=1"},
};
INSTANTIATE_TEST_SUITE_P(Hosts, NavigationTest, testing::ValuesIn(kHostRows),
                         [](const auto& info) { return std::string(info.param.name); });

const Row kHostlessRows[] = {
    {"Mailto", "mailto:someone@example.com?subject=Hi", false,
     "mailto:someone@example.com?subject=Hi"},
    {"Tel", "tel:+15551234567", false, "tel:+15551234567"},
    {"OtherAboutPage", "about:config", false, "about:config"},
    // The web view's own empty documents stay in the window and launch nothing.
    {"AboutBlank", "about:blank", true, {}},
    {"AboutBlankWithFragment", "about:blank#x", true, {}},
    {"AboutSrcdoc", "about:srcdoc", true, {}},
    // Page content and local files never leave the window.
    {"DataUrl", "data:text/html,<p>hi</p>", false, {}},
    {"BlobUrl", "blob:https://app.cuspira.com/0b8e6c52-8c1a-4c32-9d7a-3d1c2f1f9a11", false, {}},
    {"FileUrl", "file:///etc/passwd", false, {}},
    {"FileUrlOnAllowedHost", "file://cuspira.com/share/x", false, {}},
    {"JavascriptUrl", "javascript:alert(1)", false, {}},
};
INSTANTIATE_TEST_SUITE_P(Hostless, NavigationTest, testing::ValuesIn(kHostlessRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostRow {
  const char* name;
  const char* host;
  bool allowed;
};

void PrintTo(const HostRow& row, std::ostream* os) { *os << row.name; }

class HostAllowedTest : public testing::TestWithParam<HostRow> {};

TEST_P(HostAllowedTest, MatchesWholeLabelsOnly) {
  const std::vector<std::string> suffixes(kSuffixes.begin(), kSuffixes.end());
  EXPECT_EQ(host_allowed(GetParam().host, suffixes), GetParam().allowed);
}

const HostRow kHostAllowedRows[] = {
    {"Empty", "", false},
    {"Equal", "gstatic.com", true},
    {"Subdomain", "x.gstatic.com", true},
    {"LeadingDotOnly", ".gstatic.com", true},
    {"Glued", "xgstatic.com", false},
    {"ShorterThanEntry", "static.com", false},
    {"PortIsPartOfText", "gstatic.com:443", false},
    {"NoCaseFolding", "X.GSTATIC.COM", false},
    {"LastEntryStillTested", "a.googleusercontent.com", true},
};
INSTANTIATE_TEST_SUITE_P(Table, HostAllowedTest, testing::ValuesIn(kHostAllowedRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NavigationRules, UnparseableBaseNeverMatchesSignIn) {
  const NavigationRules broken = make_navigation_rules("not a url", kSuffixes);
  EXPECT_EQ(broken.web_app_host, "");
  // A file URL has an empty host; it must not be taken for the sign-in page (which would
  // hand a local file to the launcher).
  auto u = url::parse("file:///desktop-auth/start");
  ASSERT_TRUE(u.ok());
  int launched = 0;
  EXPECT_FALSE(allow_navigation(*u, broken, [&](std::string_view) { ++launched; }));
  EXPECT_EQ(launched, 0);
}

TEST(NavigationRules, BuildRulesComeFromTheSettings) {
  const NavigationRules& r = default_navigation_rules();
  auto base = url::parse(settings::remote_url());
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(r.web_app_host, base->hostname());
  ASSERT_EQ(r.allowed_suffixes.size(), settings::allowed_suffixes().size());
  for (std::size_t i = 0; i < r.allowed_suffixes.size(); ++i) {
    EXPECT_EQ(r.allowed_suffixes[i], settings::allowed_suffixes()[i]);
  }
}

TEST(NavigationHook, AllowedPageStartsNoChild) {
  auto page = url::parse(std::string(settings::remote_url()) + "/home");
  ASSERT_TRUE(page.ok());
  bool reaped = false;
  EXPECT_TRUE(allow_navigation(*page, [&](pid_t) { reaped = true; }));
  EXPECT_FALSE(reaped);
}

}  // namespace
}  // namespace cuspira
