// The loading indication in the real window, read as a screen reader reads it: the
// window's accessible objects on the session's accessibility bus, where the thin progress
// bar is a "progress bar" named after the loading state while it shows.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "shell/loading_policy.h"
#include "tests/e2e/accessibility.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/settings_portal_stand_in.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using Clock = std::chrono::system_clock;

constexpr const char* kProgressBar = "progress bar";
constexpr const char* kAppHost = "app.cuspira.localhost";

class LoadingE2e : public DesktopE2eTest {
 protected:
  void SetUp() override {
    DesktopE2eTest::SetUp();
    if (IsSkipped()) return;
    auto bus = AccessibilityBus::open();
    ASSERT_TRUE(bus) << bus.error();
    a11y_ = std::move(*bus);
  }

  // Whether the window shows the loading indication now.
  bool indication_shown() {
    return a11y_->shows(program().pid(), kProgressBar,
                        std::string(casement::loading::kAccessibleName));
  }
  // Whether the program's window is on the accessibility bus yet.
  bool window_registered() {
    for (const Accessible& a : a11y_->tree(program().pid())) {
      if (a.role == "window") return true;
    }
    return false;
  }
  // The program's accessible objects, one per line, for failure messages.
  std::string describe_tree() {
    std::string out;
    for (const Accessible& a : a11y_->tree(program().pid())) {
      out += "\n" + std::string(static_cast<std::size_t>(a.depth) * 2, ' ') + a.role + " \"" +
             a.name + "\"";
    }
    return out;
  }
  // When the stand-in received the first request for the web app's page.
  std::optional<Clock::time_point> page_asked_at() const {
    auto asked = requests_for(kAppHost, "/");
    if (asked.empty()) return std::nullopt;
    return Clock::time_point(std::chrono::microseconds(asked.front().value("at_us", 0LL)));
  }

  std::unique_ptr<AccessibilityBus> a11y_;
};

// The slow load in the desktop's light and dark look (pictures for people when
// CUSPIRA_E2E_SCREENSHOTS names a folder).
struct Look {
  const char* name;
  std::uint32_t portal_scheme;  // the Settings portal's color-scheme: 1 dark, 2 light
  std::uint32_t background;     // the web view's background before the page paints
};
void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class SlowLoading : public LoadingE2e, public ::testing::WithParamInterface<Look> {};

// The web app answers after 5 s: the indication shows within a second of the request, stays
// while the page is awaited, and is gone once the page has committed; the page keeps its
// whole viewport.
TEST_P(SlowLoading, ShowsTheIndicationWithinASecondUntilThePageCommits) {
  testing::StandInSettingsPortal portal(GetParam().portal_scheme);
  ASSERT_NO_FATAL_FAILURE(start_standin("basic", {"--root-delay", "5000"}));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto seen = poll_until<Clock::time_point>(
      milliseconds(10000),
      [&]() -> std::optional<Clock::time_point> {
        if (indication_shown()) return Clock::now();
        return std::nullopt;
      },
      [&] { return wait_for_report("loaded", milliseconds(0)).has_value(); });
  ASSERT_TRUE(seen) << "the indication never showed while the web app was slow: "
                    << describe_tree();
  auto asked = page_asked_at();
  ASSERT_TRUE(asked) << "the web app's page was never asked for";
  const auto after = std::chrono::duration_cast<milliseconds>(*seen - *asked);
  std::cout << "loading indication seen " << after.count() << " ms after the page was asked for ("
            << GetParam().name << ")\n";
  EXPECT_LE(after.count(), 1000) << "the indication showed " << after.count()
                                 << " ms after the page was asked for";
  // Still there while the answer is awaited (it comes 5 s after the request).
  std::this_thread::sleep_until(*asked + milliseconds(3000));
  EXPECT_TRUE(indication_shown()) << "the indication went before the page came";
  // Under the bar the web view shows its own background in the desktop's look, not a white
  // flash on a dark desktop.
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  auto background = x().pixel(window->id, 8, window->height - 8);
  ASSERT_TRUE(background) << background.error();
  EXPECT_EQ(*background, GetParam().background) << "the web view's background while it waits";
  // The bar is drawn: the top left of the web view, where it starts, is not the background.
  const int view_top = window->height - 900;
  auto bar = x().pixel(window->id, 4, view_top + 1);
  ASSERT_TRUE(bar) << bar.error();
  EXPECT_NE(*bar, GetParam().background) << "nothing drawn where the bar starts";
  screenshot(window->id, std::string("loading-") + GetParam().name);

  auto loaded = wait_for_report("loaded");
  ASSERT_TRUE(loaded) << "the page never loaded";
  EXPECT_EQ((*loaded)["report"].value("innerHeight", 0), 900) << "the indication took room";
  auto gone = poll_until<bool>(milliseconds(2000), [&]() -> std::optional<bool> {
    if (!indication_shown()) return true;
    return std::nullopt;
  });
  EXPECT_TRUE(gone) << "the indication stayed after the page committed";
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_FALSE(indication_shown());
  // Showing the bar is quiet on the terminal too.
  EXPECT_EQ(program_output().find("Gtk-WARNING"), std::string::npos) << program_output();
}

INSTANTIATE_TEST_SUITE_P(Looks, SlowLoading,
                         ::testing::Values(Look{"light", 2, 0xffffff}, Look{"dark", 1, 0x242424}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.name);
                         });

// A load that commits at once never shows the indication, not even for a moment.
TEST_F(LoadingE2e, AFastLoadNeverShowsTheIndication) {
  ASSERT_NO_FATAL_FAILURE(start_standin("basic"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  bool registered = false;
  int looks = 0, shown = 0;
  std::optional<Clock::time_point> until;
  while (!until || Clock::now() < *until) {
    registered = registered || window_registered();
    ++looks;
    if (indication_shown()) ++shown;
    if (!until && wait_for_report("loaded", milliseconds(0))) {
      until = Clock::now() + milliseconds(1500);
    }
    if (!until && looks > 2000) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(until) << "the page never loaded";
  EXPECT_TRUE(registered) << "the window never appeared on the accessibility bus";
  EXPECT_EQ(shown, 0) << "the indication showed in " << shown << " of " << looks << " looks";
}

}  // namespace
}  // namespace cuspira::e2e
