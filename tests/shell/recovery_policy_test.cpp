/*
 * Checks what the window does when a page fails to load, hangs, stops responding or loses its web
 * process. Events go into a WindowRecovery, which answers each with an Action: load an address,
 * show the problem page for one, or nothing. It remembers the last committed address, the problem
 * being shown and the retry timing between calls, so the order of calls in a test matters. Time
 * for crash counting is passed in and delays are returned as values, so nothing here waits. The
 * last part checks the HTML of the problem page itself.
 */
#include "shell/recovery_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace casement::recovery {

// Failure messages show actions readably (found by argument-dependent lookup).
void PrintTo(const Action& a, std::ostream* os) {
  *os << "{kind " << static_cast<int>(a.kind) << ", " << a.address << ", problem "
      << static_cast<int>(a.problem) << "}";
}

namespace {

using namespace std::chrono_literals;
using Kind = Action::Kind;

constexpr const char* kHome = "https://app.example.com/";
// Carries a path and a query, so the tests notice if recovery falls back to the bare home address
// or drops part of the page's own.
constexpr const char* kPage = "https://app.example.com/projects/7?tab=files";
constexpr const char* kIdp = "https://accounts.idp.example.net/signin";
constexpr const char* kOutside = "https://elsewhere.example.org/";

// The window's policy in these tests: the product's and the identity provider's hosts.
bool in_window(const cuspira::url::Url& url) {
  // The host name comes without its port, so an address such as the identity provider's on port 9
  // still counts as a window address.
  const std::string_view host = url.hostname();
  return host.ends_with("example.com") || host.ends_with("idp.example.net");
}

// The parsed home address is dereferenced unchecked, so kHome has to stay parsable.
WindowRecovery make_recovery() { return WindowRecovery(*cuspira::url::parse(kHome), in_window); }

// Builders for the expected actions. Action{} with nothing set stands for "do nothing" throughout
// the tests.
Action load(std::string address) { return Action{Kind::kLoad, std::move(address)}; }
Action problem(Problem p, std::string address) {
  return Action{Kind::kShowProblem, std::move(address), p};
}

// ---- Which failures show the problem page -------------------------------------------

struct FailureRow {
  const char* name;
  LoadError error;
  const char* address;
  // Whether the system reports a network at the time of the failure; it can change which problem
  // is shown, not whether one is shown.
  bool network_available;
  Action expected;
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class LoadFailureTest : public testing::TestWithParam<FailureRow> {};

// The returned action and the remembered problem have to agree: a failure that is ignored must not
// leave a problem behind, or a later retry would load an address the user was not shown as failed.
TEST_P(LoadFailureTest, ShowsTheProblemPageOnlyForNetworkFailuresOfWindowAddresses) {
  const FailureRow& row = GetParam();
  WindowRecovery recovery = make_recovery();
  EXPECT_EQ(recovery.load_failed(row.error, row.address, row.network_available), row.expected);
  EXPECT_EQ(recovery.problem().has_value(), row.expected.kind == Kind::kShowProblem);
}

// Without a network, failed connections and name lookups become kOffline, while a failed secure
// connection keeps its own problem. Nothing is shown for cancelled or policy-stopped loads, for
// hosts outside the window, or for addresses that are not web addresses or do not parse.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoadFailureTest,
    testing::Values(
        FailureRow{"refused", LoadError::kConnection, kPage, true,
                   problem(Problem::kUnreachable, kPage)},
        FailureRow{"name_not_resolved", LoadError::kNameResolution, kHome, true,
                   problem(Problem::kUnreachable, kHome)},
        FailureRow{"offline", LoadError::kNameResolution, kHome, false,
                   problem(Problem::kOffline, kHome)},
        FailureRow{"refused_offline", LoadError::kConnection, kHome, false,
                   problem(Problem::kOffline, kHome)},
        FailureRow{"tls", LoadError::kSecureConnection, kHome, true,
                   problem(Problem::kSecureConnection, kHome)},
        FailureRow{"tls_offline_stays_tls", LoadError::kSecureConnection, kHome, false,
                   problem(Problem::kSecureConnection, kHome)},
        FailureRow{"network_timeout", LoadError::kTimedOut, kHome, true,
                   problem(Problem::kNotAnswering, kHome)},
        FailureRow{"identity_provider", LoadError::kConnection, kIdp, true,
                   problem(Problem::kUnreachable, kIdp)},
        FailureRow{"identity_provider_port", LoadError::kConnection,
                   "http://accounts.idp.example.net:9/", true,
                   problem(Problem::kUnreachable, "http://accounts.idp.example.net:9/")},
        FailureRow{"outside_host", LoadError::kConnection, kOutside, true, Action{}},
        FailureRow{"cancelled", LoadError::kCancelled, kHome, true, Action{}},
        FailureRow{"policy", LoadError::kPolicy, kHome, true, Action{}},
        FailureRow{"not_network", LoadError::kOther, kHome, true, Action{}},
        FailureRow{"not_web", LoadError::kConnection, "ftp://app.example.com/", true, Action{}},
        FailureRow{"blank", LoadError::kConnection, "about:blank", true, Action{}},
        FailureRow{"unparsable", LoadError::kConnection, "not a url", true, Action{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowRecovery, WithoutAPolicyOnlyTheHomeHostIsRecoverable) {
  WindowRecovery recovery(*cuspira::url::parse(kHome), nullptr);
  // With no policy given, the host alone is compared: another scheme and port on the home host
  // still count.
  EXPECT_TRUE(recovery.recoverable("http://app.example.com:8080/x"));
  EXPECT_FALSE(recovery.recoverable(kIdp));
}

TEST(WindowRecovery, HangingLoadsOfWindowAddressesShowTheProblemPage) {
  WindowRecovery recovery = make_recovery();
  // The same address rule applies to a hang as to a failure: an address outside the window gives
  // no action.
  EXPECT_EQ(recovery.load_timed_out(kOutside), Action{});
  EXPECT_EQ(recovery.load_timed_out(kPage), problem(Problem::kNotAnswering, kPage));
}

// ---- Web process ends -----------------------------------------------------------------

TEST(WindowRecovery, ReloadsTheCurrentWindowAddressAfterTheWebProcessEnded) {
  WindowRecovery recovery = make_recovery();
  // A fixed starting point; the tests place later ends relative to it.
  const auto t0 = Clock::time_point{};
  EXPECT_EQ(recovery.web_process_ended(t0, kPage), load(kPage));
}

// The ends are 61 s apart so that no two fall within the same minute. Closer together, the third
// would count as a crash loop and show the problem page instead of a load.
TEST(WindowRecovery, NeverReloadsAnOutsideAddressButTheLastGoodOneOrHome) {
  WindowRecovery recovery = make_recovery();
  const auto t0 = Clock::time_point{};
  // Nothing has been committed yet, so home is the one address left to fall back to.
  EXPECT_EQ(recovery.web_process_ended(t0, kOutside), load(kHome));
  EXPECT_EQ(recovery.web_process_ended(t0 + 61s, "about:blank"), load(kHome));
  // From here on this is the last good address, and it replaces home as the fallback.
  recovery.committed(kPage);
  recovery.committed(kOutside);  // cannot happen in the window; ignored all the same
  EXPECT_EQ(recovery.web_process_ended(t0 + 122s, kOutside), load(kPage));
  EXPECT_EQ(recovery.web_process_ended(t0 + 183s, ""), load(kPage));
}

struct CrashRow {
  const char* name;
  std::vector<int> seconds;  // when the web process ended, from the start
  // The expected answer for each end, in the same order as the times above.
  std::vector<bool> reloads;
};

void PrintTo(const CrashRow& row, std::ostream* os) { *os << row.name; }

class CrashLoopTest : public testing::TestWithParam<CrashRow> {};

TEST_P(CrashLoopTest, ThreeEndsWithinAMinuteAreALoop) {
  const CrashRow& row = GetParam();
  // One guard sees all ends of a row, because its answer depends on the earlier ones.
  CrashLoopGuard guard;
  std::vector<bool> reloads;
  for (int s : row.seconds) {
    reloads.push_back(guard.may_reload(Clock::time_point{} + std::chrono::seconds(s)));
  }
  EXPECT_EQ(reloads, row.reloads);
}

// The limit is exact: with ends at 0, 30 and 59 s the third is refused, while at 0, 30 and 60 s
// the first is a full minute old and no longer counts. In the spread-out row, at 80 s only the
// ends at 40 and 80 remain. A refusal does not clear the count, so a fourth end at 3 s is refused
// as well.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrashLoopTest,
    testing::Values(CrashRow{"one", {0}, {true}}, CrashRow{"two", {0, 5}, {true, true}},
                    CrashRow{"three_quickly", {0, 1, 2}, {true, true, false}},
                    CrashRow{"three_within_a_minute", {0, 30, 59}, {true, true, false}},
                    CrashRow{"spread_out", {0, 40, 80, 120}, {true, true, true, true}},
                    CrashRow{"the_first_ages_out", {0, 30, 60}, {true, true, true}},
                    CrashRow{"still_looping", {0, 1, 2, 3}, {true, true, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowRecovery, ACrashLoopShowsTheProblemPageUntilTheUserRetries) {
  WindowRecovery recovery = make_recovery();
  const auto t0 = Clock::time_point{};
  recovery.committed(kPage);
  EXPECT_EQ(recovery.web_process_ended(t0, kPage), load(kPage));
  EXPECT_EQ(recovery.web_process_ended(t0 + 5s, kPage), load(kPage));
  // The third end within 10 s. The problem is shown for the page, so that a later retry knows what
  // to load.
  EXPECT_EQ(recovery.web_process_ended(t0 + 10s, kPage), problem(Problem::kCrashLoop, kPage));
  // No automatic retries; the problem page itself dying shows it again.
  EXPECT_EQ(recovery.next_retry_delay(), std::nullopt);
  EXPECT_EQ(recovery.retry_due(), Action{});
  // The process that ended here was showing the problem page, whose address is not a web address.
  // The action must keep the page's address; taking the current one would make Try again reload
  // the problem page.
  EXPECT_EQ(recovery.web_process_ended(t0 + 11s, "casement-recovery://problem/"),
            problem(Problem::kCrashLoop, kPage));
  // The user asks: the address loads and the next end reloads again.
  EXPECT_EQ(recovery.user_retry(), load(kPage));
  recovery.committed(kPage);
  EXPECT_FALSE(recovery.problem());
  // The ends at 0, 5, 10 and 11 s are all less than a minute old, so this reload is possible only
  // because the count was cleared in between.
  EXPECT_EQ(recovery.web_process_ended(t0 + 20s, kPage), load(kPage));
}

// ---- Retries --------------------------------------------------------------------------

// ---- A page that stopped responding ------------------------------------------------------

struct StoppedRow {
  const char* name;
  const char* committed;  // the last document committed before, if any
  const char* address;    // where the page that stopped responding is
  const char* shown;      // the address the problem page is for
};

class StoppedRespondingTest : public testing::TestWithParam<StoppedRow> {};

// The address is chosen as after a web process end: the page's own if it belongs to the window,
// else the last committed one, else home. Unlike that case, nothing is reloaded at once.
TEST_P(StoppedRespondingTest, ShowsTheProblemPageAndWaitsForTheUser) {
  const StoppedRow& row = GetParam();
  WindowRecovery recovery = make_recovery();
  // A null entry means no document was committed before, which leaves home as the fallback.
  if (row.committed) recovery.committed(row.committed);
  EXPECT_EQ(recovery.stopped_responding(row.address),
            problem(Problem::kStoppedResponding, row.shown));
  // No retry comes by itself; Try again loads the address.
  EXPECT_EQ(recovery.next_retry_delay(), std::nullopt);
  // A retry timer that fires anyway must do nothing, even though a problem is on show.
  EXPECT_EQ(recovery.retry_due(), Action{});
  EXPECT_EQ(recovery.user_retry(), load(row.shown));
}

INSTANTIATE_TEST_SUITE_P(Rows, StoppedRespondingTest,
                         testing::Values(StoppedRow{"WebAppPage", kHome, kPage, kPage},
                                         StoppedRow{"IdentityProviderPage", kHome, kIdp, kIdp},
                                         StoppedRow{"OutsidePageAfterTheWebApp", kPage, kOutside,
                                                    kPage},
                                         StoppedRow{"OutsidePageFirst", nullptr, kOutside, kHome},
                                         StoppedRow{"NoAddress", nullptr, "", kHome}),
                         [](const auto& info) { return std::string(info.param.name); });

// Doubling gives 2, 4, 8, 16 and 32 s; the next would be 64 s and is held at 60, where it stays. A
// reset goes back to 2 s and not to the previous step.
TEST(Backoff, DoublesFromTwoSecondsToAMinute) {
  Backoff backoff;
  std::vector<std::chrono::milliseconds> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(backoff.next());
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), 2s);
}

TEST(WindowRecovery, RetriesTheFailedAddressOnABackoffUntilItCommits) {
  WindowRecovery recovery = make_recovery();
  // With no problem on show there is nothing to retry, so both questions have empty answers.
  EXPECT_EQ(recovery.retry_due(), Action{});
  EXPECT_EQ(recovery.next_retry_delay(), std::nullopt);
  recovery.load_failed(LoadError::kConnection, kPage, true);
  // The delay is asked for once after each failure, as a caller setting a timer would do; the
  // expected steps follow that pattern.
  EXPECT_EQ(recovery.next_retry_delay(), 2s);
  EXPECT_EQ(recovery.retry_due(), load(kPage));
  // The retry fails the same way: the page stays, the next retry comes later.
  EXPECT_EQ(recovery.load_failed(LoadError::kConnection, kPage, true),
            problem(Problem::kUnreachable, kPage));
  EXPECT_EQ(recovery.next_retry_delay(), 4s);
  // The network coming back restarts the backoff: the delay drops from the 4 s step to 2 s, and
  // the problem stays on show until a load commits.
  recovery.network_back();
  EXPECT_EQ(recovery.next_retry_delay(), 2s);
  // A cancelled retry (the problem page loading over it) changes nothing.
  EXPECT_EQ(recovery.load_failed(LoadError::kCancelled, kPage, true), Action{});
  EXPECT_TRUE(recovery.problem());
  // The address answers.
  recovery.committed(kPage);
  EXPECT_FALSE(recovery.problem());
  // The commit has cleared the problem, so a timer or a click that arrives late must not load the
  // page over the one that works.
  EXPECT_EQ(recovery.retry_due(), Action{});
  EXPECT_EQ(recovery.user_retry(), Action{});
  // A new failure after a success starts at 2 s again; the steps reached during the earlier
  // trouble are forgotten.
  recovery.load_failed(LoadError::kConnection, kHome, true);
  EXPECT_EQ(recovery.next_retry_delay(), 2s);
}

// ---- How long a load may take ---------------------------------------------------------

// Which load gets which timeout: only the load an automatic retry starts is short.
struct TimeoutRow {
  const char* name;
  // Calls made in this order on one recovery before the timeout is read.
  std::vector<std::function<void(WindowRecovery&)>> steps;
  std::chrono::seconds expected;
};

void PrintTo(const TimeoutRow& row, std::ostream* os) { *os << row.name; }

class LoadTimeoutTest : public testing::TestWithParam<TimeoutRow> {};

// The short time belongs to one load only. It is read after the last step, so each row shows
// whether that step began a retry, ended one, or did neither.
TEST_P(LoadTimeoutTest, OnlyAnAutomaticRetryIsShort) {
  WindowRecovery recovery = make_recovery();
  for (const auto& step : GetParam().steps) step(recovery);
  EXPECT_EQ(recovery.load_timeout(), GetParam().expected);
}

// The steps drop the returned action, since these rows are about the timeout that is left behind.
const auto kFails = [](WindowRecovery& r) { r.load_failed(LoadError::kConnection, kPage, true); };
const auto kHangs = [](WindowRecovery& r) { r.load_timed_out(kPage); };
const auto kRetries = [](WindowRecovery& r) { r.retry_due(); };
const auto kUserRetries = [](WindowRecovery& r) { r.user_retry(); };
const auto kCommits = [](WindowRecovery& r) { r.committed(kPage); };
// All ends share one instant, so they lie within a minute of each other whatever the clock says,
// and the last of them reaches the loop limit.
const auto kCrashLoop = [](WindowRecovery& r) {
  const auto now = Clock::now();
  for (int i = 0; i < kCrashLoopCount; ++i) r.web_process_ended(now, kPage);
};

// A retry gets 10 s from the moment it starts; a new failure, a hang, a commit or a user's retry
// each bring back 30 s. Calling retry_due is not enough by itself: with nothing shown, or after a
// crash loop, it starts no load, and the time stays at 30 s.
const TimeoutRow kTimeoutRows[] = {
    {"FirstLoad", {}, 30s},
    {"ProblemPageItself", {kHangs}, 30s},
    {"AutomaticRetryAfterAHang", {kHangs, kRetries}, 10s},
    {"AutomaticRetryAfterAFailure", {kFails, kRetries}, 10s},
    {"RetryThatFailedAgain", {kFails, kRetries, kFails}, 30s},
    {"RetryThatHungAgain", {kHangs, kRetries, kHangs}, 30s},
    {"SecondAutomaticRetry", {kHangs, kRetries, kHangs, kRetries}, 10s},
    {"UserRetryKeepsTheFullTime", {kHangs, kUserRetries}, 30s},
    {"UserRetryAfterAnAutomaticOne", {kHangs, kRetries, kUserRetries}, 30s},
    {"AfterTheRetryCommitted", {kHangs, kRetries, kCommits}, 30s},
    {"RetryDueWithNothingShown", {kRetries}, 30s},
    {"CrashLoopDoesNotRetryByItself", {kCrashLoop, kRetries}, 30s},
};

INSTANTIATE_TEST_SUITE_P(Table, LoadTimeoutTest, testing::ValuesIn(kTimeoutRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowRecovery, RetriesAreSpacedFromStartToStart) {
  WindowRecovery recovery = make_recovery();
  recovery.load_timed_out(kPage);
  EXPECT_EQ(recovery.next_retry_delay(), 2s);
  EXPECT_EQ(recovery.retry_due(), load(kPage));
  // The retry waited its 10 s: the next, 4 s after the retry started, is due at once.
  EXPECT_EQ(recovery.load_timed_out(kPage), problem(Problem::kNotAnswering, kPage));
  // The backoff step is 4 s but the hanging retry already used 10 s, and a negative remainder is
  // held at zero.
  EXPECT_EQ(recovery.next_retry_delay(), 0s);
  EXPECT_EQ(recovery.retry_due(), load(kPage));
  recovery.load_timed_out(kPage);
  EXPECT_EQ(recovery.next_retry_delay(), 0s);  // 8 s after a 10 s wait
  recovery.retry_due();
  recovery.load_timed_out(kPage);
  // The steps went on doubling while the waits were zero: 2, 4, 8, now 16. Taking off the 10 s
  // spent waiting leaves 6 s.
  EXPECT_EQ(recovery.next_retry_delay(), 6s);  // 16 s after a 10 s wait
  // A retry that fails at once waits the whole backoff.
  recovery.retry_due();
  recovery.load_failed(LoadError::kConnection, kPage, true);
  // This retry failed at once rather than hanging, so nothing is taken off the 32 s step.
  EXPECT_EQ(recovery.next_retry_delay(), 32s);
  // A user's retry that hangs waited the full time, which the backoff does not count.
  recovery.user_retry();
  recovery.load_timed_out(kPage);
  // Back to the first step: the user's retry also restarted the backoff, which would otherwise
  // have stood at 60 s.
  EXPECT_EQ(recovery.next_retry_delay(), 2s);
}

// ---- The problem page -------------------------------------------------------------------

struct SentenceRow {
  Problem problem;
  const char* sentence;
  // Whether the window retries this problem without being asked.
  bool retries;
};

class SentenceTest : public testing::TestWithParam<SentenceRow> {};

TEST_P(SentenceTest, OnePlainSentencePerProblem) {
  const SentenceRow& row = GetParam();
  EXPECT_EQ(sentence(row.problem), row.sentence);
  EXPECT_EQ(retries_by_itself(row.problem), row.retries);
  const std::string page = problem_page_html("Cuspira", row.problem, kHome);
  // The sentence must stand alone in its paragraph, so text added before or after it inside the
  // element fails the check.
  EXPECT_NE(page.find(std::string("<p>") + row.sentence + "</p>"), std::string::npos);
}

// The two problems that come from the page itself wait for the user, since reloading by itself
// could bring the same trouble straight back. The network problems may pass without anyone acting,
// so they are retried.
INSTANTIATE_TEST_SUITE_P(
    Rows, SentenceTest,
    testing::Values(
        SentenceRow{Problem::kOffline, "This computer is not connected to the internet.", true},
        SentenceRow{Problem::kUnreachable, "The service cannot be reached right now.", true},
        SentenceRow{Problem::kSecureConnection,
                    "A secure connection to the service could not be made.", true},
        SentenceRow{Problem::kNotAnswering, "The service is not answering.", true},
        SentenceRow{Problem::kCrashLoop, "The page stopped working several times in a row.", false},
        SentenceRow{Problem::kStoppedResponding, "The page stopped responding.", false}));

TEST(ProblemPage, ShowsProductAddressAndTryAgainAndLoadsNothing) {
  const std::string page = problem_page_html("Cuspira", Problem::kUnreachable, kPage);
  const std::string address = "https://app.example.com/projects/7?tab=files";
  EXPECT_NE(page.find("<title>Cuspira</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Cuspira</h1>"), std::string::npos);
  // The address has no character that HTML escapes, so it can be compared literally both here and
  // in the link.
  EXPECT_NE(page.find("<p class=\"address\">" + address + "</p>"), std::string::npos);
  EXPECT_NE(page.find("href=\"" + address + "\" autofocus>Try again</a>"), std::string::npos);
  // An opening "{{" left in the output would be a placeholder that was not filled.
  EXPECT_EQ(page.find("{{"), std::string::npos);
  // Nothing from elsewhere, enforced by its own content policy; light and dark.
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
            std::string::npos);
  // A plain text search, so the product name and address used here must not contain these strings
  // themselves.
  for (const char* fetching : {"src=", "url(", "@import", "<link", "<script"}) {
    EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
  }
  EXPECT_NE(page.find("@media (prefers-color-scheme: dark)"), std::string::npos);
}

struct ShownRow {
  const char* name;
  std::string address;
  std::string shown;
};

class ShownAddressTest : public testing::TestWithParam<ShownRow> {};

// The limit counts bytes of the address, and the ellipsis comes on top of it. The cut is for
// display; the link keeps the full address.
TEST_P(ShownAddressTest, CutsToAReadableLength) {
  const ShownRow& row = GetParam();
  EXPECT_EQ(shown_address(row.address), row.shown);
}

const std::string kLongPath(kShownAddressLength - 19, 'a');  // after "https://example.com"

// At the limit the address stays whole; one over, the "b" gives way to the ellipsis. In the last
// row the path is one shorter, so the first two-byte character begins on the last allowed byte and
// ends beyond it. Cutting at the limit would leave half a character, so the cut moves back by one
// byte.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ShownAddressTest,
    testing::Values(ShownRow{"Short", "https://example.com/a", "https://example.com/a"},
                    ShownRow{"AtTheLength", "https://example.com" + kLongPath,
                             "https://example.com" + kLongPath},
                    ShownRow{"OneOver", "https://example.com" + kLongPath + "b",
                             "https://example.com" + kLongPath + "\u2026"},
                    ShownRow{"TwoMebibytes",
                             "https://example.com" + kLongPath + std::string(2 << 20, 'c'),
                             "https://example.com" + kLongPath + "\u2026"},
                    // A character of several bytes across the cut is left out whole.
                    ShownRow{"CharacterAcrossTheCut",
                             "https://example.com" + kLongPath.substr(1) + "\u00e9\u00e9",
                             "https://example.com" + kLongPath.substr(1) + "\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProblemPage, ShowsALongAddressCutAndRetriesItWhole) {
  // About two mebibytes of query (2 << 20 bytes), far over the display limit.
  const std::string address = "https://app.example.com/?q=" + std::string(2 << 20, 'x');
  const std::string page = problem_page_html("Cuspira", Problem::kUnreachable, address);
  EXPECT_NE(page.find("<p class=\"address\">" + shown_address(address) + "</p>"),
            std::string::npos);
  EXPECT_NE(page.find("href=\"" + address + "\" autofocus>Try again</a>"), std::string::npos);
  // The allowance of 8192 bytes covers the page around the address. A second full copy, in the
  // visible text for example, would exceed it by far.
  EXPECT_LT(page.size(), address.size() + 8192);
}

// The ampersand needs care: replaced after the angle brackets, it would turn "&lt;" into
// "&amp;lt;". The query begins with a double quote and a bracket, which unescaped would end the
// href and open a script element.
TEST(ProblemPage, EscapesEveryValue) {
  const std::string page = problem_page_html("A&B <i>", Problem::kUnreachable,
                                             "https://app.example.com/?q=\"><script>x</script>'");
  EXPECT_NE(page.find("<h1>A&amp;B &lt;i&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://app.example.com/"
                      "?q=&quot;&gt;&lt;script&gt;x&lt;/script&gt;&#39;\""),
            std::string::npos);
  // The page has no script of its own, so any "<script" found would have come from the address.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
}

}  // namespace
}  // namespace casement::recovery
