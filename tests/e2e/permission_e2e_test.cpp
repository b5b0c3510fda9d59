// Permission requests of pages in the real window: the web app's own page is asked about
// in the program's question dialog, answered with the keyboard as a user would; the answer
// holds for the run and is never stored; an identity provider's page is refused without a
// question.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "shell/permission_policy.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/settings_portal_stand_in.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class PermissionE2e : public DesktopE2eTest {
 protected:
  // The program's permission question, once it shows (or nothing within `timeout`).
  std::optional<WindowInfo> wait_for_question(milliseconds timeout = kWait) {
    return poll_until<WindowInfo>(timeout, [&]() -> std::optional<WindowInfo> {
      for (const WindowInfo& w : program_windows()) {
        if (w.title == casement::permissions::kTitle) return w;
      }
      return std::nullopt;
    });
  }
  bool question_open() { return wait_for_question(milliseconds(0)).has_value(); }
  // Waits until the question has gone; false if it is still there after `timeout`.
  bool wait_question_gone(milliseconds timeout = milliseconds(10000)) {
    return poll_until<bool>(timeout,
                            [&]() -> std::optional<bool> {
                              if (question_open()) return std::nullopt;
                              return true;
                            })
        .has_value();
  }
  // The main window once its page is ready: the first ready report after `after_seq`.
  std::optional<WindowInfo> ready_window(std::uint64_t after_seq) {
    auto ready = wait_for_report("permission-ready", kWait, after_seq);
    if (!ready) return std::nullopt;
    last_seq_ = (*ready)["seq"];
    return wait_for_window();
  }
  // Clicks the page, which asks for the location.
  void click_page(const WindowInfo& window) {
    ASSERT_TRUE(x().click(window.x + window.width / 2, window.y + window.height / 2).ok());
  }
  // The page's next location report: its outcome, "allowed" or "denied".
  std::string next_location() {
    auto report = wait_for_report("location", kWait, last_seq_);
    if (!report) return "no report";
    last_seq_ = (*report)["seq"];
    return (*report)["report"].value("outcome", "");
  }
  // Reloads the web app's page (F5, a new document), asks for the location there again
  // and returns the outcome. The answer given earlier in the run must hold, so an outcome
  // that came after a second question says so.
  std::string reload_and_ask_again() {
    if (!x().key("F5").ok()) return "F5 was not sent";
    auto window = ready_window(last_seq_);
    if (!window) return "the page did not come back";
    click_page(*window);
    if (HasFatalFailure()) return "the page was not clicked";
    std::string outcome = next_location();
    if (question_open()) outcome += ", and a second question showed";
    return outcome;
  }

  std::uint64_t last_seq_ = 0;
};

// Denied in one run (and again, without a question, after a reload), asked anew in the next
// run (nothing was stored) and allowed there.
TEST_F(PermissionE2e, TheWebAppIsAskedForTheLocationAndTheAnswerHoldsForTheRunOnly) {
  ASSERT_NO_FATAL_FAILURE(start_standin("permission-location"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto window = ready_window(0);
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(click_page(*window));
  auto question = wait_for_question();
  ASSERT_TRUE(question) << "the web app's request was not asked about";
  std::this_thread::sleep_for(milliseconds(300));
  screenshot(0, "permission-light");
  ASSERT_TRUE(x().key("Return").ok());  // the focused button: Deny
  ASSERT_TRUE(wait_question_gone()) << "Enter did not answer the question";
  EXPECT_EQ(next_location(), "denied");

  // A new document of the web app: the answer holds, no second question.
  EXPECT_EQ(reload_and_ask_again(), "denied");

  // The next run asks again; Allow (Alt+A).
  auto status = close_and_wait();
  ASSERT_TRUE(status && status->exited && status->code == 0);
  ASSERT_NO_FATAL_FAILURE(start_program());
  window = ready_window(last_seq_);
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(click_page(*window));
  ASSERT_TRUE(wait_for_question()) << "the second run did not ask: the answer was stored";
  ASSERT_TRUE(x().key("alt+a").ok());
  ASSERT_TRUE(wait_question_gone()) << "Alt+A did not answer the question";
  EXPECT_EQ(next_location(), "allowed");
  EXPECT_EQ(reload_and_ask_again(), "allowed");
}

// An identity provider's page that asks for the location is refused, and nobody is asked.
TEST_F(PermissionE2e, AnIdentityProvidersPageIsRefusedTheLocationWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(start_standin("permission-to-idp"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  bool asked = false;
  auto report = poll_until<json>(kWait, [&]() -> std::optional<json> {
    asked = asked || question_open();
    return wait_for_report("location", milliseconds(0));
  });
  ASSERT_TRUE(report) << "the identity provider's page did not report";
  EXPECT_EQ((*report)["host"], "accounts.google.localhost");
  EXPECT_EQ((*report)["report"]["outcome"], "denied");
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_FALSE(asked || question_open()) << "the identity provider's request was asked about";
}

// The engine's stand-in capture devices of the end-to-end build: the web app's camera
// allowed, its microphone denied and its screen allowed, each after its question; then an
// identity provider's page is refused all three without a question.
TEST_F(PermissionE2e, CaptureDevicesAreAskedForTheWebAppAndRefusedToAnIdentityProvider) {
  ASSERT_NO_FATAL_FAILURE(start_standin("permission-capture"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto window = ready_window(0);
  ASSERT_TRUE(window);
  struct Step {
    const char* step;
    const char* key;  // the answer: Alt+A allows, Enter denies (the focused button)
    json expected;
  };
  const Step steps[] = {
      {"camera", "alt+a", {{"outcome", "granted"}, {"kinds", {"video"}}}},
      {"microphone", "Return", {{"outcome", "NotAllowedError"}}},
      {"screen", "alt+a", {{"outcome", "granted"}, {"kinds", {"video"}}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.step);
    ASSERT_NO_FATAL_FAILURE(click_page(*window));
    ASSERT_TRUE(wait_for_question()) << "the web app's request was not asked about";
    ASSERT_TRUE(x().key(s.key).ok());
    ASSERT_TRUE(wait_question_gone()) << s.key << " did not answer the question";
    auto report = wait_for_report("capture", kWait, last_seq_);
    ASSERT_TRUE(report);
    last_seq_ = (*report)["seq"];
    json got = (*report)["report"];
    EXPECT_EQ(got["step"], s.step);
    got.erase("step");
    got.erase("kind");
    got.erase("href");
    EXPECT_EQ(got, s.expected);
  }

  // On to the identity provider's page.
  ASSERT_NO_FATAL_FAILURE(click_page(*window));
  window = ready_window(last_seq_);
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(click_page(*window));
  bool asked = false;
  auto idp = poll_until<json>(kWait, [&]() -> std::optional<json> {
    asked = asked || question_open();
    return wait_for_report("capture-idp", milliseconds(0));
  });
  ASSERT_TRUE(idp) << "the identity provider's page did not report";
  EXPECT_EQ((*idp)["host"], "accounts.google.localhost");
  const json& r = (*idp)["report"];
  EXPECT_EQ(r["camera"], "NotAllowedError");
  EXPECT_EQ(r["microphone"], "NotAllowedError");
  EXPECT_EQ(r["screen"], "NotAllowedError");
  EXPECT_FALSE(asked || question_open()) << "the identity provider's request was asked about";
}

// The question in the desktop's light or dark look, over the window under a window manager
// (a picture for people when CUSPIRA_E2E_SCREENSHOTS names a folder).
struct Look {
  const char* name;
  std::uint32_t portal_scheme;  // the Settings portal's color-scheme: 1 dark, 2 light
  bool dark;
};
void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class PermissionQuestionLook : public PermissionE2e, public ::testing::WithParamInterface<Look> {};

TEST_P(PermissionQuestionLook, TheQuestionFollowsTheDesktop) {
  testing::StandInSettingsPortal portal(GetParam().portal_scheme);
  ASSERT_NO_FATAL_FAILURE(start_window_manager());
  ASSERT_NO_FATAL_FAILURE(start_standin("permission-location"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto window = ready_window(0);
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(click_page(*window));
  auto question = wait_for_question();
  ASSERT_TRUE(question) << "the web app's request was not asked about";
  std::this_thread::sleep_for(milliseconds(500));
  screenshot(0, std::string("permission-") + GetParam().name);
  // The dialog's own background, beside its buttons.
  auto corner = x().pixel(question->id, 4, question->height - 4);
  ASSERT_TRUE(corner) << corner.error();
  const std::uint32_t c = *corner;
  const unsigned brightness = ((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff);
  if (GetParam().dark) {
    EXPECT_LT(brightness, 3u * 0x60) << std::hex << c;
  } else {
    EXPECT_GT(brightness, 3u * 0xc0) << std::hex << c;
  }
  ASSERT_TRUE(x().key("Escape").ok());
  ASSERT_TRUE(wait_question_gone()) << "Escape did not answer the question";
  EXPECT_EQ(next_location(), "denied");
}

INSTANTIATE_TEST_SUITE_P(Looks, PermissionQuestionLook,
                         ::testing::Values(Look{"light", 2, false}, Look{"dark", 1, true}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cuspira::e2e
