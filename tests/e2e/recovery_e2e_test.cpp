// The window finds its way back from faults: its web process killed, the web app down at
// start or going away, a server that never answers. The problem page loads nothing from
// the stand-in, so the driver sees it through the program's one line per recovery step on
// standard error, and drives it with the keyboard (its Try again button has the focus).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/version.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/standin_routes.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kProblemShown = "showing the problem page";
constexpr std::string_view kWebProcessEnded = "the page's web process ended";

class RecoveryE2e : public DesktopE2eTest {
 protected:
  // The next "app-ready" report after `after_seq`; its bridge call must have answered.
  std::uint64_t expect_app_ready(std::uint64_t after_seq, milliseconds timeout = kWait) {
    auto ready = wait_for_report("app-ready", timeout, after_seq);
    EXPECT_TRUE(ready) << "the web app did not come back";
    if (!ready) return after_seq;
    EXPECT_EQ((*ready)["report"]["version"], ok(std::string(config::kProjectVersion)))
        << ready->dump();
    return (*ready)["seq"].get<std::uint64_t>();
  }

  std::uint64_t last_seq() const {
    const auto all = reports();
    return all.empty() ? 0 : all.back()["seq"].get<std::uint64_t>();
  }
};

TEST_F(RecoveryE2e, KilledWebProcessBringsTheWebAppBackWithAWorkingBridge) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  std::uint64_t seq = expect_app_ready(0);
  ASSERT_GT(seq, 0u);
  ASSERT_GE(kill_web_processes(), 1);
  EXPECT_TRUE(wait_for_output(kWebProcessEnded));
  EXPECT_TRUE(wait_for_output("reloading http://app.cuspira.localhost/"));
  expect_app_ready(seq, seconds(15));
  EXPECT_EQ(program_windows().size(), 1u);
}

TEST_F(RecoveryE2e, ThreeCrashesInARowShowTheProblemPageAndTryAgainWorks) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  std::uint64_t seq = expect_app_ready(0);
  for (int crash = 1; crash <= 2; ++crash) {
    ASSERT_GE(kill_web_processes(), 1) << "crash " << crash;
    seq = expect_app_ready(seq, seconds(15));
  }
  ASSERT_GE(kill_web_processes(), 1);
  ASSERT_TRUE(wait_for_output(kProblemShown)) << "no problem page after the third crash";
  // A crash loop waits for the user: no reload comes by itself.
  EXPECT_FALSE(wait_for_report("app-ready", seconds(5), seq));
  ASSERT_TRUE(wait_for_window());
  ASSERT_TRUE(x().key("Return").ok());  // Try again
  seq = expect_app_ready(seq);
  // After the user asked, a crash reloads again.
  ASSERT_GE(kill_web_processes(), 1);
  expect_app_ready(seq, seconds(15));
}

TEST_F(RecoveryE2e, WebAppDownAtStartLoadsByItselfWhenItComesBack) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_output(kProblemShown)) << "no problem page for an unreachable web app";
  EXPECT_NE(program_output().find("http://app.cuspira.localhost/"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app"));
  // No click: the retries find it.
  expect_app_ready(0);
}

TEST_F(RecoveryE2e, WebAppGoingAwayShowsTheProblemPageOnReloadAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  expect_app_ready(0);
  stop_standin();
  ASSERT_TRUE(wait_for_window());
  ASSERT_TRUE(x().key("F5").ok());
  ASSERT_TRUE(wait_for_output(kProblemShown)) << "no problem page after a reload failed";
  ASSERT_NO_FATAL_FAILURE(restart_standin("recovery-app"));
  expect_app_ready(0);
}

// The web app's name cannot be looked up (an offline machine); once it can, the web app
// loads by itself. This build's web app host is outside *.localhost, whose names never
// reach the system resolver; the lookup switch decides what the resolver answers.
TEST_F(RecoveryE2e, FailedNameLookupShowsTheProblemPageAndTheWebAppComesBackWithTheName) {
  const std::filesystem::path off = run_dir() / "lookup-off";
  std::ofstream(off) << "names under cuspira.test do not resolve while this file exists\n";
  use_program(CUSPIRA_E2E_LOOKUP_PROGRAM);
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app"));
  ASSERT_NO_FATAL_FAILURE(start_program(
      {{"LD_PRELOAD", CUSPIRA_E2E_LOOKUP_SWITCH}, {"CUSPIRA_E2E_LOOKUP_OFF", off.string()}}));
  ASSERT_TRUE(wait_for_output("cannot show http://app.cuspira.test/"));
  ASSERT_TRUE(wait_for_output(kProblemShown));
  // Nothing reached the stand-in: the load failed at the lookup.
  EXPECT_TRUE(requests_for(kLookupAppHost).empty());
  std::filesystem::remove(off);
  expect_app_ready(0);
  EXPECT_FALSE(requests_for(kLookupAppHost, "/").empty());
}

TEST_F(RecoveryE2e, HangingLoadEndsInTheProblemPageAndRecovers) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app", {"--hang"}));
  ASSERT_NO_FATAL_FAILURE(start_program());
  // The load timeout is 30 s; give it room.
  ASSERT_TRUE(wait_for_output("no answer from http://app.cuspira.localhost/", seconds(45)));
  ASSERT_TRUE(wait_for_output(kProblemShown, seconds(5)));
  EXPECT_FALSE(requests_for("app.cuspira.localhost", "/").empty());
  ASSERT_NO_FATAL_FAILURE(restart_standin("recovery-app"));
  expect_app_ready(0, seconds(60));
}

// The web app hangs, and answers again 5 s after the problem page showed: the retry that
// went out while it still hung gives up after its own short timeout, so the window is
// back within 12 s of the web app answering (not after that retry waits out 30 s).
TEST_F(RecoveryE2e, WebAppThatAnswersAgainIsBackWithinSecondsOfAnswering) {
  const std::filesystem::path hanging = run_dir() / "web-app-hangs";
  std::ofstream(hanging).put('\n');
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app", {"--hang-while", hanging.string()}));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(
      wait_for_output("no answer from http://app.cuspira.localhost/ after 30 s", seconds(45)));
  ASSERT_TRUE(wait_for_output(kProblemShown, seconds(5)));
  std::this_thread::sleep_for(seconds(5));
  // The first automatic retry went out 2 s after the problem page and hangs.
  EXPECT_GE(requests_for("app.cuspira.localhost", "/").size(), 2u);
  std::filesystem::remove(hanging);
  const auto answering = std::chrono::steady_clock::now();
  expect_app_ready(0, seconds(25));
  const auto back =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - answering);
  EXPECT_LT(back, seconds(12)) << "back " << back.count() << " ms after the web app answered";
  std::printf("back %lld ms after the web app answered again\n",
              static_cast<long long>(back.count()));
  EXPECT_NE(program_output().find("after 10 s; the load is stopped"), std::string::npos)
      << "the retry did not get its own timeout";
}

TEST_F(RecoveryE2e, ReloadKeysReloadUnlessThePageKeepsTheKey) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-keys"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto first = wait_for_report("loaded");
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_for_window());
  std::uint64_t seq = (*first)["seq"].get<std::uint64_t>();

  // The page keeps Ctrl+R: it sees the key and nothing reloads.
  ASSERT_TRUE(x().key("ctrl+r").ok());
  auto kept = wait_for_report("key", kWait, seq);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["report"]["kept"], true);
  EXPECT_FALSE(wait_for_report("loaded", seconds(2), seq));

  // F5 it leaves alone: the page reloads.
  ASSERT_TRUE(x().key("F5").ok());
  auto reloaded = wait_for_report("loaded", kWait, seq);
  ASSERT_TRUE(reloaded) << "F5 did not reload";
  EXPECT_EQ(program_output().find(kProblemShown), std::string::npos);
}

TEST_F(RecoveryE2e, CtrlRReloadsAPageThatLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-app"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  const std::uint64_t seq = expect_app_ready(0);
  ASSERT_TRUE(wait_for_window());
  ASSERT_TRUE(x().key("ctrl+r").ok());
  expect_app_ready(seq);
}

TEST_F(RecoveryE2e, FailedLoadOfAnOutsideHostNeverShowsTheProblemPage) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-outside"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_report("still-here")) << "the outside address loaded in the window";
  ASSERT_TRUE(wait_for_launched());
  EXPECT_EQ(launched(), std::vector<std::string>{"http://partner.localhost:61999/"});
  EXPECT_EQ(program_output().find(kProblemShown), std::string::npos);
}

TEST_F(RecoveryE2e, FailedLoadOfAnIdentityProviderHostShowsTheProblemPage) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-idp"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_report("leaving"));
  EXPECT_TRUE(wait_for_output("cannot show http://accounts.google.localhost:61999/"));
  EXPECT_TRUE(wait_for_output(kProblemShown));
  EXPECT_TRUE(launched().empty());
}

TEST_F(RecoveryE2e, AnHttpErrorPageIsTheWebAppsOwnAnswer) {
  ASSERT_NO_FATAL_FAILURE(start_standin("recovery-status"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto page = wait_for_report("status-page");
  ASSERT_TRUE(page) << "the 502 page was not shown";
  EXPECT_EQ((*page)["report"]["status"], 502);
  EXPECT_EQ(program_output().find(kProblemShown), std::string::npos);
}

}  // namespace
}  // namespace cuspira::e2e
