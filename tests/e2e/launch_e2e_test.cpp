// What leaves the window, and only with the user: launches from pages that loop, schemes
// that are never launched or only after a question the user answers, and the program's
// own links sent from inside the window. Seen by the launcher stub and the real dialog.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The title of the question the window asks before another scheme leaves it.
constexpr std::string_view kQuestionTitle = "Open in another application?";
// The first words of the line the program writes when it drops launches.
constexpr std::string_view kDropLine = "Cuspira: not opening";

class LaunchE2e : public DesktopE2eTest {
 protected:
  // How many launches began with `prefix`.
  long launches_starting(std::string_view prefix) const {
    const auto all = launched();
    return std::count_if(all.begin(), all.end(),
                         [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
  }

  // The program's question dialog, once it shows (or nothing within `timeout`).
  std::optional<WindowInfo> wait_for_question(milliseconds timeout = kWait) {
    return poll_until<WindowInfo>(timeout, [&]() -> std::optional<WindowInfo> {
      for (const WindowInfo& w : program_windows()) {
        if (w.title == kQuestionTitle) return w;
      }
      return std::nullopt;
    });
  }

  // Waits until the question has gone; false if it is still there after `timeout`.
  bool wait_question_gone(milliseconds timeout = milliseconds(10000)) {
    return poll_until<bool>(timeout,
                            [&]() -> std::optional<bool> {
                              for (const WindowInfo& w : program_windows()) {
                                if (w.title == kQuestionTitle) return std::nullopt;
                              }
                              return true;
                            })
        .has_value();
  }
};

// Thousands of launch attempts without a click: the web app's own page gets the throttle's
// burst and then one every two seconds; a frame of an identity provider host inside it and
// a top-level identity provider page get none at all.
TEST_F(LaunchE2e, LoopingPagesGetAtMostTheThrottlesLaunches) {
  ASSERT_NO_FATAL_FAILURE(start_standin("launch-loop"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto app = wait_for_report("app-loop-done");
  ASSERT_TRUE(app) << "the web app's loop did not finish";
  auto frame = wait_for_report("frame-loop-done");
  ASSERT_TRUE(frame) << "the frame's loop did not finish";
  auto idp = wait_for_report("idp-loop-done");
  ASSERT_TRUE(idp) << "the identity provider's loop did not finish";

  const long app_attempts = (*app)["report"]["attempts"];
  const long app_ms = (*app)["report"]["ms"];
  EXPECT_GT(app_attempts, 100) << "the page did not loop";
  EXPECT_GT((*frame)["report"]["attempts"].get<long>(), 100);
  EXPECT_GT((*idp)["report"]["attempts"].get<long>(), 100);
  // The window's throttle: a burst of 5, then one per 2 s of the loop (and one for a
  // partly refilled bucket), whoever asked.
  const long bound = 5 + app_ms / 2000 + 1;
  const long app_launches = launches_starting("http://partner.localhost/app-loop?");
  const long all_launches = static_cast<long>(launched().size());
  EXPECT_GE(app_launches, 5);
  EXPECT_LE(all_launches, bound) << app_attempts << " attempts in " << app_ms << " ms; "
                                 << json(launched()).dump();
  // The frame's web addresses carry its origin as the referrer and are refused without a
  // click; its mail addresses carry no referrer (the engine sends none for them), so
  // they count as the web app's and only the throttle bounds them.
  EXPECT_EQ(launches_starting("http://partner.localhost/frame-loop?"), 0);
  EXPECT_EQ(launches_starting("http://partner.localhost/idp-loop?"), 0);
  EXPECT_EQ(app_launches + launches_starting("mailto:frame-loop-"), all_launches)
      << json(launched()).dump();
  EXPECT_TRUE(requests_for("partner.localhost").empty());

  // One line per run of dropped launches of each kind, never one per attempt.
  const auto lines = output_lines_starting(kDropLine);
  EXPECT_GE(lines.size(), 2u) << program_output();
  EXPECT_LE(lines.size(), 4u) << program_output();
  EXPECT_EQ(program_windows().size(), 1u);
}

// Addresses that never leave the window, the program's own link from the page and from a
// foreign frame, then another scheme asked about: declined once, then allowed after a real
// click.
TEST_F(LaunchE2e, OtherSchemesLaunchOnlyAfterTheUserAllowsAndOwnLinksNever) {
  ASSERT_NO_FATAL_FAILURE(start_standin("launch-schemes"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto refused = wait_for_report("refused-done");
  ASSERT_TRUE(refused) << "the page did not finish its steps";
  const json initial = refused->at("report").at("initial");
  ASSERT_EQ(initial.value("href", ""), std::string(kAppRoot));
  for (const auto& [step, where] : refused->at("report").at("steps").items()) {
    EXPECT_EQ(where, initial) << "after step " << step << ": the page moved";
  }
  EXPECT_TRUE(wait_for_report("own-scheme-frame-done", milliseconds(0)))
      << "the foreign frame did not run";
  EXPECT_TRUE(launched().empty()) << json(launched()).dump();
  // The attacker's sign-in code never came back into the window as a deep link.
  EXPECT_TRUE(requests_for("app.cuspira.localhost", "/auth/callback").empty());

  // The question for the first address: Enter answers the focused button, Cancel.
  auto first = wait_for_question();
  ASSERT_TRUE(first) << "no question was asked";
  EXPECT_EQ(program_windows().size(), 2u);
  ASSERT_TRUE(x().key("Return").ok());
  ASSERT_TRUE(wait_question_gone()) << "Enter did not answer the question";
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_TRUE(launched().empty()) << json(launched()).dump();

  // A real click on a link of the same scheme; the user chooses Open (Alt+O).
  ASSERT_TRUE(wait_for_report("ready-for-click"));
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(x().click(window->x + window->width / 2, window->y + window->height / 2).ok());
  auto second = wait_for_question();
  ASSERT_TRUE(second) << "the click was not asked about";
  ASSERT_TRUE(x().key("alt+o").ok());
  ASSERT_TRUE(wait_question_gone()) << "Alt+O did not answer the question";
  ASSERT_TRUE(wait_for_launched());
  EXPECT_EQ(launched(), std::vector<std::string>{"x-e2e-ask:second?n=2"});
  EXPECT_TRUE(requests_for("app.cuspira.localhost", "/auth/callback").empty());
  EXPECT_EQ(requests_for("app.cuspira.localhost", "/").size(), 1u) << "the page was reloaded";
}

}  // namespace
}  // namespace cuspira::e2e
