// The loading indication in the real window, read as a screen reader reads it: the
// window's accessible objects on the session's accessibility bus, where the thin progress
// bar is a "progress bar" named after the loading state while it shows.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/loading_policy.h"
#include "tests/e2e/accessibility.h"
#include "tests/e2e/e2e_fixture.h"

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

// The web app answers after 5 s: the indication shows within a second of the request, stays
// while the page is awaited, and is gone once the page has committed; the page keeps its
// whole viewport.
TEST_F(LoadingE2e, ASlowWebAppShowsTheIndicationWithinASecondUntilThePageCommits) {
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
  EXPECT_LE(after.count(), 1000) << "the indication showed " << after.count()
                                 << " ms after the page was asked for";
  // Still there while the answer is awaited (it comes 5 s after the request).
  std::this_thread::sleep_until(*asked + milliseconds(3500));
  EXPECT_TRUE(indication_shown()) << "the indication went before the page came";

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
}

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
