// Light or dark as the desktop prefers: a stand-in Settings portal on the test's session
// bus answers the program's read and signals changes; the web app's page reports what its
// prefers-color-scheme query says.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/settings_portal_stand_in.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The problem page's own background (its --page colour) in either look; the web view's
// background before a page paints is another colour in both, so these come from the page.
constexpr std::uint32_t kProblemPageDark = 0x1e1e1e;
constexpr std::uint32_t kProblemPageLight = 0xf6f5f4;

std::string hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
  return text;
}

class AppearanceE2e : public DesktopE2eTest {
 protected:
  // Waits until the pixel near the bottom left corner of the window (the page's margin,
  // beside its card) has `rgb`; the colour it had last.
  std::string wait_for_corner(std::uint64_t window, int height, std::uint32_t rgb) {
    std::string last = "unreadable";
    auto seen = poll_until<bool>(milliseconds(10000), [&]() -> std::optional<bool> {
      auto pixel = x().pixel(window, 8, height - 8);
      if (!pixel) return std::nullopt;
      last = hex(*pixel);
      if (*pixel == rgb) return true;
      return std::nullopt;
    });
    return seen ? hex(rgb) : last;
  }

  // The first "scheme" report after `after_seq` that says `dark`, or nothing.
  std::optional<json> wait_for_scheme(bool dark, std::uint64_t after_seq = 0) {
    std::uint64_t seq = after_seq;
    while (auto report = wait_for_report("scheme", kWait, seq)) {
      if ((*report)["report"]["dark"] == dark) return report;
      seq = (*report)["seq"];
    }
    return std::nullopt;
  }
};

// Dark at start, then light while the program runs: the page follows both.
TEST_F(AppearanceE2e, ThePageFollowsTheDesktopsPreferenceAndItsChanges) {
  testing::StandInSettingsPortal portal(1);  // prefers dark
  ASSERT_NO_FATAL_FAILURE(start_standin("appearance-scheme"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto dark = wait_for_scheme(true);
  ASSERT_TRUE(dark) << "the page never saw the dark look: " << json(reports()).dump();
  EXPECT_GE(portal.reads(), 1);
  portal.change(2);  // prefers light
  auto light = wait_for_scheme(false, (*dark)["seq"]);
  ASSERT_TRUE(light) << "the page did not follow the change: " << json(reports()).dump();
  EXPECT_EQ((*light)["report"]["when"], "change");
  portal.change(1);
  auto dark_again = wait_for_scheme(true, (*light)["seq"]);
  ASSERT_TRUE(dark_again) << json(reports()).dump();
  EXPECT_EQ((*dark_again)["report"]["when"], "change");
}

// A portal that offers only the older Read is read through it.
TEST_F(AppearanceE2e, AnOlderPortalIsReadThroughRead) {
  testing::StandInSettingsPortal portal(1, /*read_one=*/false);
  ASSERT_NO_FATAL_FAILURE(start_standin("appearance-scheme"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_TRUE(wait_for_scheme(true)) << json(reports()).dump();
}

// No portal on the bus: the toolkit's own setting (light here) stays.
TEST_F(AppearanceE2e, WithoutAPortalTheToolkitsOwnSettingStays) {
  ASSERT_NO_FATAL_FAILURE(start_standin("appearance-scheme"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto first = wait_for_report("scheme");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["report"]["dark"], false);
}

// The program's own problem page (the web app is down) follows the desktop too: dark at
// start, light after the portal signals light, dark again after it signals dark.
TEST_F(AppearanceE2e, TheProblemPageFollowsTheDesktopsPreferenceAndItsChanges) {
  testing::StandInSettingsPortal portal(1);  // prefers dark
  ASSERT_NO_FATAL_FAILURE(start_program());  // no stand-in: the web app cannot be reached
  ASSERT_TRUE(wait_for_output("showing the problem page")) << "no problem page";
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(wait_for_corner(window->id, window->height, kProblemPageDark), hex(kProblemPageDark));
  portal.change(2);  // prefers light
  EXPECT_EQ(wait_for_corner(window->id, window->height, kProblemPageLight), hex(kProblemPageLight));
  portal.change(1);
  EXPECT_EQ(wait_for_corner(window->id, window->height, kProblemPageDark), hex(kProblemPageDark));
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace cuspira::e2e
