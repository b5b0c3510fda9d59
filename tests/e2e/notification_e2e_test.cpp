// Notifications of the web app's pages: a stand-in notification service on the test's
// session bus records what the desktop would show and plays the user's click.
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/notifications_stand_in.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class NotificationE2e : public DesktopE2eTest {
 protected:
  // Clicks the web app's page in `window`, which then notifies, and returns the first
  // notification the desktop was asked to show.
  std::optional<testing::ShownNotification> click_and_notify(const WindowInfo& window) {
    if (!x().click(window.x + window.width / 2, window.y + window.height / 2).ok()) {
      return std::nullopt;
    }
    return poll_until<testing::ShownNotification>(kWait, [&] {
      auto all = service_.shown();
      return all.empty() ? std::nullopt : std::optional(all.front());
    });
  }

  testing::StandInNotifications service_;
};

// The web app may notify without a question; its notification carries the program's name
// and desktop entry, and a click on it reaches the page. An identity provider's page gets
// no permission and shows nothing.
TEST_F(NotificationE2e, TheWebAppNotifiesUnderTheProgramsNameAndAnIdentityProviderDoesNot) {
  ASSERT_NO_FATAL_FAILURE(start_standin("notify-app"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  // Granted before the page asks.
  EXPECT_EQ(report_of("notify-ready")["permission"], "granted");
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  auto shown = click_and_notify(*window);
  const json app = report_of("notify-app");
  EXPECT_EQ(app["permission"], "granted");
  EXPECT_EQ(app["requested"], "granted");
  ASSERT_TRUE(shown) << "no notification reached the desktop";
  EXPECT_EQ(shown->app_name, "Cuspira");
  EXPECT_EQ(shown->desktop_entry, kAppBusName);
  EXPECT_EQ(shown->summary, "Hello");
  EXPECT_EQ(shown->body, "From the web app");

  service_.invoke(shown->id, "default");
  EXPECT_TRUE(wait_for_report("notify-clicked")) << "the click did not reach the page";

  const json idp = report_of("notify-idp");
  EXPECT_EQ(idp["permission"], "default");
  EXPECT_EQ(idp["requested"], "denied");
  EXPECT_NE(idp["outcome"], "shown");
  EXPECT_EQ(service_.shown().size(), 1u) << "the identity provider's notification was shown";
}

// A click on the notification brings the window back from being minimised and makes it the
// active window, under a real window manager.
TEST_F(NotificationE2e, AClickOnTheNotificationPresentsTheMinimisedWindow) {
  ASSERT_NO_FATAL_FAILURE(start_window_manager());
  ASSERT_NO_FATAL_FAILURE(start_standin("notify-app"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_EQ(report_of("notify-ready")["permission"], "granted");
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  auto shown = click_and_notify(*window);
  ASSERT_TRUE(shown) << "no notification reached the desktop";

  ASSERT_TRUE(x().minimize(window->id).ok());
  auto minimised = poll_until<bool>(kWait, [&]() -> std::optional<bool> {
    if (program_windows().empty() && x().active_window() != window->id) return true;
    return std::nullopt;
  });
  ASSERT_TRUE(minimised) << "the window manager did not minimise the window";

  service_.invoke(shown->id, "default");
  EXPECT_TRUE(wait_for_report("notify-clicked")) << "the click did not reach the page";
  auto presented = poll_until<bool>(milliseconds(10000), [&]() -> std::optional<bool> {
    auto now = program_windows();
    if (now.size() == 1 && now[0].id == window->id && x().active_window() == window->id) {
      return true;
    }
    return std::nullopt;
  });
  EXPECT_TRUE(presented) << "the window was not brought back and made active";
}

}  // namespace
}  // namespace cuspira::e2e
