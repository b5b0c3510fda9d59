/*
 * Table-driven tests pin down what happens to an address the window is asked to open: load it,
 * cancel it, hand it to the launcher, or put a question to the user first. The bare decision comes
 * first: several entry points are run over the same rows and one shared rule set, so their answers
 * must agree. Host matching and the throttle then have tables of their own. The last part drives
 * `WindowLaunches`, which also weighs who asked, how often, and what the user answered. Launches,
 * questions and log lines are recorded by lambdas in local vectors, so no program is started.
 */
#include "src/navigation.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/settings.h"

namespace cuspira {
namespace {

// Entries carry no leading dot: one stands for the domain itself and for hosts that end in a dot
// followed by it. The array has static storage, so the views passed to `make_navigation_rules`
// stay valid for the whole run.
constexpr std::array<std::string_view, 6> kSuffixes = {
    "cuspira.com",    "firebaseapp.com",       "google.com",
    "googleapis.com", "googleusercontent.com", "gstatic.com"};

constexpr std::array<std::string_view, 4> kInternal = {"cuspira", "casement", "ipc",
                                                       "casement-recovery"};

// A bad literal marks the running test as failed through `EXPECT_TRUE`, but a value must still be
// returned, so `about:blank` stands in and the test goes on without reading a result that holds no
// URL.
url::Url must_parse(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : *url::parse("about:blank");
}

// Built on first use rather than at program start, so a parse failure inside `must_parse` is
// reported within a running test. The tests share the one object, which is why it is handed out as
// const.
const NavigationRules& rules() {
  static const NavigationRules r =
      make_navigation_rules(must_parse("https://app.cuspira.com/"), kSuffixes, kInternal);
  return r;
}

struct Decision {
  bool allowed = false;
  std::vector<std::string> launched;
};

// Runs `allow_navigation` with a launcher that only records its argument, so a row can check both
// the returned answer and the text that would leave the window. An address that does not parse
// fails the test and yields a refusal with nothing launched.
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
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its table.
  const char* name;
  const char* url;
  bool allowed;
  // The text handed to the launcher; absent when nothing is launched.
  std::optional<const char*> launched;
  // Launched only after the user agreed (then `launched` is absent: nothing went yet).
  bool asks = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class NavigationTest : public testing::TestWithParam<Row> {};

TEST_P(NavigationTest, DecidesAndLaunchesAtMostOnce) {
  const Row& row = GetParam();
  const Decision d = decide(row.url);
  EXPECT_EQ(d.allowed, row.allowed);
  if (row.launched) {
    // Fatal on purpose: the next line indexes the first element, which would be out of range if
    // nothing had been launched.
    ASSERT_EQ(d.launched.size(), 1u);
    EXPECT_EQ(d.launched[0], *row.launched);
  } else {
    // The message reads `launched[0]` only when the check fails, which means the vector has an
    // element, so an empty vector is never indexed.
    EXPECT_TRUE(d.launched.empty()) << d.launched[0];
  }
  // An address is either loaded in the window or leaves it, never both.
  if (row.allowed) {
    EXPECT_TRUE(d.launched.empty());
  }
  auto parsed = url::parse(row.url);
  ASSERT_TRUE(parsed.ok());
  const NavigationVerdict verdict = decide_navigation(*parsed, rules());
  // The order of the tests matters: a row that asks has an empty `launched`, so without the `asks`
  // test before it, it would fall through to `kCancel`.
  const NavigationVerdict expected = row.allowed    ? NavigationVerdict::kLoad
                                     : row.asks     ? NavigationVerdict::kLaunchIfConfirmed
                                     : row.launched ? NavigationVerdict::kLaunch
                                                    : NavigationVerdict::kCancel;
  EXPECT_EQ(verdict, expected);
}

// The question recovery asks, without acting on the address, gets the decision's answer.
TEST_P(NavigationTest, StaysInWindowAnswersAsTheDecision) {
  const Row& row = GetParam();
  auto parsed = url::parse(row.url);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(stays_in_window(*parsed, rules()), row.allowed);
}

constexpr const char* kSignIn = "https://app.cuspira.com/desktop-auth/start";

// The sign-in page is the exception to the host list: its host would be allowed to load, yet it
// must open outside. Host and path have to match in full and the path is case-sensitive, so
// `/desktop-auth/starting` and a trailing slash both load. Scheme, port, user info, query and
// fragment do not affect the match but are kept in the launched text. `APP.Cuspira.COM` matches
// because the parser lowercases it, and the launcher receives that normalised form. `{}` in the
// last column is an empty optional.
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
    {"OtherSchemeWithHostAsks", "zoommtg://zoom.example/join?id=1", false, {}, true},
    // The program's own link would come straight back as a deep link of the page's
    // choosing (a sign-in code of someone else's account).
    {"OwnSchemeNeverLaunched", "cuspira://auth/callback?code=ATTACKER", false, {}},
    {"OwnSchemeUpperCaseNeverLaunched", "CUSPIRA://auth/callback?code=1", false, {}},
    {"OwnSchemeWithoutHostNeverLaunched", "cuspira:auth/callback", false, {}},
    {"BridgeSchemeNeverLaunched", "ipc://localhost/plugin%3Aapp%7Cversion", false, {}},
    {"ShellSchemeNeverLaunched", "casement://localhost/index.html", false, {}},
    {"ProblemPageSchemeNeverLaunched", "casement-recovery://problem/", false, {}},
    {"FileShareAsks", "smb://server/share", false, {}, true},
    {"SftpAsks", "sftp://user@host/etc", false, {}, true},
    {"SshAsks", "ssh://root@host", false, {}, true},
    {"VncAsks", "vnc://host:5900", false, {}, true},
    {"WebSocketAsks", "wss://app.cuspira.com/socket", false, {}, true},
    {"FtpOnAllowedHostAsks", "ftp://cuspira.com/file", false, {}, true},
};
INSTANTIATE_TEST_SUITE_P(Hosts, NavigationTest, testing::ValuesIn(kHostRows),
                         [](const auto& info) { return std::string(info.param.name); });

const Row kHostlessRows[] = {
    {"Mailto", "mailto:someone@example.com?subject=Hi", false,
     "mailto:someone@example.com?subject=Hi"},
    {"Tel", "tel:+15551234567", false, "tel:+15551234567"},
    {"OtherAboutPageNeverLaunched", "about:config", false, {}},
    {"AboutBlankWithQueryLoads", "about:blank?x=1", true, {}},
    {"ViewSourceNeverLaunched", "view-source:https://app.cuspira.com/", false, {}},
    {"PackageInstallerAsks", "apt:sl", false, {}, true},
    {"GameStoreAsks", "steam://run/1", false, {}, true},
    {"HelpViewerAsks", "help:///etc/passwd", false, {}, true},
    {"OldHelpViewerAsks", "ghelp:///etc/passwd", false, {}, true},
    {"SettingsAsks", "ms-settings:privacy", false, {}, true},
    {"CustomSchemeAsks", "x-custom:do?what=%22quoted%22", false, {}, true},
    // What crosses to the launcher is the parser's serialisation, one argument: shell
    // syntax in the address is only text.
    {"ShellSyntaxAsksAndStaysText", "ssh://host/;rm%20-rf%20~$(id)", false, {}, true},
    {"MailWithShellSyntaxIsOneArgument", "mailto:a@b.example?subject=$(id);x", false,
     "mailto:a@b.example?subject=$(id);x"},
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

// One call of `host_allowed` on plain text, with no URL parser in between to normalise the host.
struct HostRow {
  const char* name;
  const char* host;
  bool allowed;
};

void PrintTo(const HostRow& row, std::ostream* os) { *os << row.name; }

class HostAllowedTest : public testing::TestWithParam<HostRow> {};

// Checks the matcher alone, so a wrong result in the larger tables can be traced either to it or
// to the decision around it.
TEST_P(HostAllowedTest, MatchesWholeLabelsOnly) {
  const std::vector<std::string> suffixes(kSuffixes.begin(), kSuffixes.end());
  EXPECT_EQ(host_allowed(GetParam().host, suffixes), GetParam().allowed);
}

// `gstatic.com` has 11 characters. `.gstatic.com` and `xgstatic.com` both have 12 and end in it,
// so the one character in front decides: a dot passes, even with no label before it, and `x` does
// not. The function does not fold case or strip a port, so a caller has to pass a lower-case host
// without one.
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

TEST(NavigationRules, BaseWithoutHostNeverMatchesSignIn) {
  // `mailto:nobody` has no host, so the rules end up with an empty `web_app_host`. Compared
  // blindly, that would equal the empty host of the file URL below, whose path is the sign-in
  // path.
  const NavigationRules broken = make_navigation_rules(must_parse("mailto:nobody"), kSuffixes);
  EXPECT_EQ(broken.web_app_host, "");
  // A file URL has an empty host; it must not be taken for the sign-in page (which would
  // hand a local file to the launcher).
  auto u = url::parse("file:///desktop-auth/start");
  ASSERT_TRUE(u.ok());
  int launched = 0;
  EXPECT_FALSE(allow_navigation(*u, broken, [&](std::string_view) { ++launched; }));
  EXPECT_EQ(launched, 0);
}

// ---- The throttle ---------------------------------------------------------------------

struct ThrottleRow {
  const char* name;
  // How many attempts pass back to back before any waiting is needed; also the most that a long
  // pause can save up.
  int burst;
  // Time after which one more attempt is earned.
  int interval_ms;
  std::vector<int> at_ms;      // attempt times
  std::vector<bool> admitted;  // per attempt
};

void PrintTo(const ThrottleRow& row, std::ostream* os) { *os << row.name; }

class LaunchThrottleTest : public testing::TestWithParam<ThrottleRow> {};

// Feeds the attempt times to one throttle in order, since each answer depends on those before it.
TEST_P(LaunchThrottleTest, AdmitsABurstThenOnePerInterval) {
  const ThrottleRow& row = GetParam();
  LaunchThrottle throttle(row.burst, std::chrono::milliseconds(row.interval_ms));
  // Times are offsets from a fixed point, so the result does not depend on the real clock or on
  // how fast the test runs.
  const auto start = LaunchThrottle::Clock::time_point() + std::chrono::hours(1);
  // The two lists are read with one index, so a row with unequal lengths has to stop here.
  ASSERT_EQ(row.at_ms.size(), row.admitted.size());
  for (std::size_t i = 0; i < row.at_ms.size(); ++i) {
    EXPECT_EQ(throttle.admit(start + std::chrono::milliseconds(row.at_ms[i])), row.admitted[i])
        << "attempt " << i << " at " << row.at_ms[i] << " ms";
  }
}

// In `OneMoreAfterAnInterval` three attempts use up the burst at 0, 1999 is one millisecond early,
// 2000 earns one, and 2001 finds it spent. After 60 s at one per second, `RefillsUpToTheBurstOnly`
// still admits just two. In `ClockGoingBackGivesNothing` the attempt at 0 must not move the
// reference point back from 5000: otherwise 5999 would pass, while in fact 6000 is the first that
// may.
const ThrottleRow kThrottleRows[] = {
    {"BurstThenDropped", 3, 2000, {0, 0, 0, 0, 0}, {true, true, true, false, false}},
    {"OneMoreAfterAnInterval",
     3,
     2000,
     {0, 0, 0, 1999, 2000, 2001},
     {true, true, true, false, true, false}},
    {"RefillsUpToTheBurstOnly",
     2,
     1000,
     {0, 0, 60000, 60000, 60000},
     {true, true, true, true, false}},
    {"SpacedAttemptsAllPass", 3, 2000, {0, 2000, 4000, 6000, 8000}, {true, true, true, true, true}},
    {"DroppedAttemptsCostNothing", 1, 1000, {0, 500, 999, 1000}, {true, false, false, true}},
    {"ClockGoingBackGivesNothing", 1, 1000, {5000, 0, 5999, 6000}, {true, false, false, true}},
    // A page in a loop: thousands of attempts in 7 s get the burst and one per interval.
    {"LoopForSevenSeconds", 5, 2000,
     [] {
       // Attempts at 0, 2, ... 6998 ms make 3500 in all.
       std::vector<int> at;
       for (int ms = 0; ms < 7000; ms += 2) at.push_back(ms);
       return at;
     }(),
     [] {
       std::vector<bool> admitted;
       for (int ms = 0; ms < 7000; ms += 2) {
         // The burst of five goes at 0 to 8 ms. Refilling is counted from the first attempt, not
         // from the last one admitted, so the next passes come at exactly 2000, 4000 and 6000:
         // eight of 3500.
         admitted.push_back(ms == 0 || ms == 2 || ms == 4 || ms == 6 || ms == 8 || ms == 2000 ||
                            ms == 4000 || ms == 6000);
       }
       return admitted;
     }()},
};
INSTANTIATE_TEST_SUITE_P(Table, LaunchThrottleTest, testing::ValuesIn(kThrottleRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Who may launch -----------------------------------------------------------------

constexpr const char* kApp = "https://app.cuspira.com/home";
constexpr const char* kIdp = "https://accounts.google.com/signin";

// One request together with what is known about its sender. The referrer matters as well as the
// document, because a frame inside the web app's page has the same `document` but its own
// referrer.
struct SourceRow {
  const char* name;
  const char* url;
  // Whether the request came from a user's click; if so, the origin of the page no longer matters
  // in these rows.
  bool gesture;
  const char* document;
  const char* referrer;
  bool launched;  // reached the launcher (after a yes, for a question)
  // A question was put to the user. The test answers yes at once, so `launched` is true in the
  // same row.
  bool asked;
};

void PrintTo(const SourceRow& row, std::ostream* os) { *os << row.name; }

class WindowLaunchesTest : public testing::TestWithParam<SourceRow> {};

// The recorded vectors are declared before `launches` because its callbacks hold references to
// them. `navigate` must return false in every row, as none of these addresses loads in the window.
TEST_P(WindowLaunchesTest, LaunchesOnlyWhatTheUserOrTheWebAppAskedFor) {
  const SourceRow& row = GetParam();
  std::vector<std::string> launched, asked, logged;
  WindowLaunches::Actions actions;
  actions.launch = [&](std::string_view text) { launched.emplace_back(text); };
  actions.confirm = [&](const url::Url& u, std::function<void(bool)> answer) {
    asked.emplace_back(u.href());
    answer(true);
  };
  actions.log = [&](std::string_view line) { logged.emplace_back(line); };
  WindowLaunches launches(rules(), std::move(actions));
  auto parsed = url::parse(row.url);
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(
      launches.navigate(*parsed, NavigationSource{row.gesture, row.document, row.referrer}));
  EXPECT_EQ(launched.size(), row.launched ? 1u : 0u);
  if (row.launched && !launched.empty()) {
    // The launcher gets the parser's serialisation, not the text of the row.
    EXPECT_EQ(launched[0], parsed->href());
  }
  EXPECT_EQ(asked.size(), row.asked ? 1u : 0u);
  // Exactly one line is logged when a request is dropped without a question, and none otherwise.
  EXPECT_EQ(logged.size(), row.launched || row.asked ? 0u : 1u);
  if (!logged.empty()) {
    EXPECT_TRUE(logged[0].starts_with(kLaunchLogPrefix)) << logged[0];
  }
}

// Without a click, the document must have the web app's origin, and a referrer, when there is one,
// must have it too. The port counts here, so a page on `app.cuspira.com:8443` is not the web app
// even though that address may load. With `kApp` as document and a `firebaseapp.com` referrer,
// `mailto:` is dropped without a click and launched with one. An empty document or the referrer
// `null` proves nothing and is treated as foreign.
const SourceRow kSourceRows[] = {
    {"WebAppScriptOpensSignIn", kSignIn, false, kApp, "https://app.cuspira.com/", true, false},
    {"WebAppScriptOpensOutsideLink", "https://partner.example/", false, kApp, "", true, false},
    {"WebAppScriptOpensMail", "mailto:a@b.example", false, kApp, "", true, false},
    {"WebAppScriptAsksForOtherScheme", "ssh://host", false, kApp, "", true, true},
    {"WebAppOnOtherPortNeedsAClick", "https://partner.example/", false,
     "https://app.cuspira.com:8443/", "", false, false},
    {"IdentityProviderPageNeedsAClick", "https://partner.example/", false, kIdp, "", false, false},
    {"IdentityProviderPageWithAClick", "https://partner.example/", true, kIdp, "", true, false},
    {"ForeignFrameInWebAppNeedsAClick", "mailto:a@b.example", false, kApp,
     "https://evil.firebaseapp.com/page", false, false},
    {"ForeignFrameInWebAppWithAClick", "mailto:a@b.example", true, kApp,
     "https://evil.firebaseapp.com/page", true, false},
    {"ForeignFrameAsksOnlyWithAClick", "steam://run/1", false, kApp,
     "https://evil.firebaseapp.com/", false, false},
    {"BeforeTheFirstDocumentNeedsAClick", "https://partner.example/", false, "", "", false, false},
    {"SandboxedDocumentReferrerIsNotTheWebApp", "https://partner.example/", false, kApp, "null",
     false, false},
};
INSTANTIATE_TEST_SUITE_P(Table, WindowLaunchesTest, testing::ValuesIn(kSourceRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A question the user declines launches nothing; the address stays cancelled either way.
TEST(WindowLaunches, DeclinedQuestionLaunchesNothing) {
  std::vector<std::string> launched;
  // Keeps the answer callback beyond the call to `navigate`, as a real dialog would, so the test
  // can look at the state while the question is still open.
  std::function<void(bool)> pending;
  WindowLaunches::Actions actions;
  actions.launch = [&](std::string_view text) { launched.emplace_back(text); };
  actions.confirm = [&](const url::Url&, std::function<void(bool)> answer) {
    pending = std::move(answer);
  };
  WindowLaunches launches(rules(), std::move(actions));
  auto u = url::parse("smb://server/share");
  ASSERT_TRUE(u.ok());
  EXPECT_FALSE(launches.navigate(*u, NavigationSource{true, kApp, ""}));
  ASSERT_TRUE(pending);
  EXPECT_TRUE(launched.empty()) << "launched before the answer";
  pending(false);
  EXPECT_TRUE(launched.empty());
  // Declining is not remembered: the same address asks again, and the new callback replaces the
  // one already used.
  EXPECT_FALSE(launches.navigate(*u, NavigationSource{true, kApp, ""}));
  pending(true);
  EXPECT_EQ(launched, std::vector<std::string>{"smb://server/share"});
}

// A loop gets the burst and then one launch per interval, with one line per run of
// dropped launches; loads and cancellations are never throttled.
TEST(WindowLaunches, LoopIsThrottledWithOneLinePerBurst) {
  std::vector<std::string> launched, logged;
  // The clock reads this variable through `actions.now`, so time stands still until the test moves
  // it.
  auto now = LaunchThrottle::Clock::time_point() + std::chrono::hours(1);
  WindowLaunches::Actions actions;
  actions.launch = [&](std::string_view text) { launched.emplace_back(text); };
  actions.log = [&](std::string_view line) { logged.emplace_back(line); };
  actions.now = [&] { return now; };
  WindowLaunches launches(rules(), std::move(actions));
  auto out = url::parse("https://partner.example/");
  auto in = url::parse("https://app.cuspira.com/page");
  ASSERT_TRUE(out.ok() && in.ok());
  const NavigationSource source{false, kApp, ""};
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(launches.navigate(*out, source));
  // All 1000 attempts happen at the same instant, so nothing is refilled and just the burst gets
  // through; the rest are drops that share a single log line.
  EXPECT_EQ(launched.size(), static_cast<std::size_t>(LaunchThrottle::kBurst));
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_TRUE(launches.navigate(*in, source)) << "a page of the web app is never throttled";
  // The loop goes on: one more launch per interval, and no new line while the drops keep
  // coming.
  for (int step = 0; step < 10; ++step) {
    // Ten steps of a quarter interval make 2.5 intervals, which earn two more launches. The gaps
    // between drops stay shorter than an interval, so the run of drops is never broken.
    now += LaunchThrottle::kInterval / 4;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(launches.navigate(*out, source));
  }
  EXPECT_EQ(launched.size(), static_cast<std::size_t>(LaunchThrottle::kBurst) + 2);
  EXPECT_EQ(logged.size(), 1u);
  // Drops without a click are a run of their own, with a line of their own, even when
  // they come between the throttled ones.
  const NavigationSource foreign{false, "https://accounts.google.com/", ""};
  // The two kinds of drop alternate. If they shared one run, each change of kind would log again
  // and the count would reach far more than two.
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(launches.navigate(*out, foreign));
    EXPECT_FALSE(launches.navigate(*out, source));
  }
  EXPECT_EQ(logged.size(), 2u);
  // A pause longer than the interval ends a run: the next drop starts a new one.
  now += LaunchThrottle::kInterval * 3;
  // The pause has earned new launches, so the first attempts of this batch pass and the drops
  // begin after them.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(launches.navigate(*out, source));
  EXPECT_EQ(logged.size(), 3u) << "one line for the second burst of drops";
}

TEST(NavigationRules, WebAppOriginComesFromTheBaseUrl) {
  EXPECT_EQ(rules().web_app_origin, "https://app.cuspira.com");
  EXPECT_EQ(make_navigation_rules(must_parse("http://app.cuspira.localhost:8080/x"), kSuffixes)
                .web_app_origin,
            "http://app.cuspira.localhost:8080");
  const NavigationRules opaque = make_navigation_rules(must_parse("mailto:nobody"), kSuffixes);
  EXPECT_EQ(opaque.web_app_origin, "null");
  // A base without a real origin gives the text `null`. A document that does not parse must not be
  // matched with it, or an unknown page would count as the web app.
  EXPECT_FALSE(from_web_app(NavigationSource{false, "not a url", ""}, opaque));
}

}  // namespace
}  // namespace cuspira
