// Sign-in return through deep links, end to end: the running program receives URLs of
// its scheme from a second launch (forwarded over the D-Bus session, as the desktop
// entry's `Exec=cuspira-desktop %u` does), and the main window goes to the matching page
// of the web app.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/standin_routes.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

class DeepLinkE2e : public DesktopE2eTest {
 protected:
  // Launches the program again with `args`, in the same session and profile as the
  // running one, and waits for that launch to end. Its output goes to `deliver-N.out`.
  std::optional<ExitStatus> launch_again(const std::vector<std::string>& args) {
    std::vector<std::string> argv{program_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    ++deliveries_;
    last_output_ = run_dir() / ("deliver-" + std::to_string(deliveries_) + ".out");
    auto child = ChildProcess::spawn(argv, program_environment(), last_output_.string());
    if (!child.ok()) {
      ADD_FAILURE() << child.error();
      return std::nullopt;
    }
    auto status = child.value().wait_for_exit(kWait);
    // A forwarding launch opens no window of its own: the running program still shows
    // its one window.
    EXPECT_EQ(program_windows().size(), 1u);
    return status;
  }

  std::string last_output() const {
    std::ifstream in(last_output_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Every report of `kind` so far.
  std::vector<json> reports_of(std::string_view kind) const {
    std::vector<json> out;
    for (const json& r : reports()) {
      if (r.contains("report") && r["report"].value("kind", "") == kind) out.push_back(r);
    }
    return out;
  }

  // Waits until the page reported a delivery of exactly `payload`.
  bool wait_for_event(const json& payload) {
    return poll_until<bool>(kWait,
                            [&]() -> std::optional<bool> {
                              for (const json& r : reports_of("dl-event")) {
                                if (r["report"].value("payload", json()) == payload) return true;
                              }
                              return std::nullopt;
                            })
        .has_value();
  }

  // Starts the stand-in and the program on the listening page; the page's listener is in
  // place when this returns.
  void start_listening(const std::string& scenario) {
    ASSERT_NO_FATAL_FAILURE(start_standin(scenario));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(wait_for_window());
    auto ready = wait_for_report("dl-ready");
    ASSERT_TRUE(ready) << "the page never subscribed";
    ASSERT_FALSE(ready->at("report").contains("error")) << ready->dump();
  }

 private:
  int deliveries_ = 0;
  std::filesystem::path last_output_;
};

// The whole road: the web app's sign-in start goes to the browser, the browser's return
// through the scheme brings the window to the callback page.
TEST_F(DeepLinkE2e, SignInStartGoesOutAndTheSchemeUrlBringsTheWindowBack) {
  ASSERT_NO_FATAL_FAILURE(start_listening("deeplink-signin"));
  ASSERT_TRUE(wait_for_report("dl-stayed")) << "the page left the window";
  wait_for_launched();
  EXPECT_EQ(launched(),
            (std::vector<std::string>{"http://app.cuspira.localhost/desktop-auth/start?x=1#frag"}));
  EXPECT_TRUE(requests_for(kAppHost, "/desktop-auth/start").empty());

  auto second = launch_again({"cuspira://auth/callback?code=1"});
  ASSERT_TRUE(second) << "the second launch did not end";
  EXPECT_TRUE(second->exited && second->code == 0) << second->describe();
  EXPECT_EQ(last_output(), "");

  // The subscribed page saw the delivery, then the window went to the callback page.
  EXPECT_TRUE(wait_for_event(json::array({"cuspira://auth/callback?code=1"})));
  auto callback = poll_until<json>(kWait, [&]() -> std::optional<json> {
    auto found = requests_for(kAppHost, "/auth/callback");
    if (found.empty()) return std::nullopt;
    return found.front();
  });
  ASSERT_TRUE(callback) << "the window never asked for the callback page";
  EXPECT_EQ(callback->value("query", ""), "code=1");
  EXPECT_EQ(requests_for(kAppHost, "/auth/callback").size(), 1u);
  EXPECT_EQ(launched().size(), 1u) << "the callback page must load in the window";
  auto landed = wait_for_report("dl-callback");
  ASSERT_TRUE(landed) << "the callback page never reported";
  EXPECT_EQ(landed->at("report").value("href", ""),
            "http://app.cuspira.localhost/auth/callback?code=1");
}

// Deliveries of every kind to one running program, in order: arguments of other kinds
// deliver nothing; two URLs in one delivery lead to the first; a deep link onto the
// sign-in start page goes back to the browser and the window stays.
TEST_F(DeepLinkE2e, WhatEachDeliveryDoes) {
  ASSERT_NO_FATAL_FAILURE(start_listening("deeplink-listen"));

  // Not the program's scheme: a web address and a file.
  auto other = launch_again({"http://partner.localhost/from-argument", "/tmp/cuspira-e2e.txt"});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->exited && other->code == 0) << other->describe();

  // The sign-in start page as a deep link.
  auto signin = launch_again({"cuspira://desktop-auth/start?y=2"});
  ASSERT_TRUE(signin);
  EXPECT_TRUE(wait_for_event(json::array({"cuspira://desktop-auth/start?y=2"})));
  ASSERT_TRUE(wait_for_launched());
  EXPECT_EQ(launched(),
            (std::vector<std::string>{"http://app.cuspira.localhost/desktop-auth/start?y=2"}));

  // Two URLs in one delivery: the window goes to the first.
  auto two =
      launch_again({"cuspira://deeplink-landing.html?n=1", "cuspira://deeplink-landing.html?n=2"});
  ASSERT_TRUE(two);
  EXPECT_TRUE(wait_for_event(
      json::array({"cuspira://deeplink-landing.html?n=1", "cuspira://deeplink-landing.html?n=2"})));
  auto landing = wait_for_report("dl-landing");
  ASSERT_TRUE(landing) << "the window did not follow the deep link";
  EXPECT_EQ(landing->at("report").value("href", ""),
            "http://app.cuspira.localhost/deeplink-landing.html?n=1");

  // Only the two deliveries of the scheme reached the page; the other launch left no trace.
  EXPECT_EQ(reports_of("dl-event").size(), 2u);
  EXPECT_EQ(reports_of("dl-landing").size(), 1u);
  EXPECT_TRUE(requests_for("partner.localhost").empty());
  EXPECT_TRUE(requests_for(kAppHost, "/desktop-auth/start").empty());
  EXPECT_EQ(launched().size(), 1u);
}

// Closing the window ends the program; the next launch starts it afresh on the web app.
TEST_F(DeepLinkE2e, AfterTheWindowClosedANewLaunchStartsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(start_listening("deeplink-listen"));
  auto closed = close_and_wait();
  ASSERT_TRUE(closed) << "the program did not end";
  EXPECT_TRUE(closed->exited && closed->code == 0) << closed->describe();

  ASSERT_NO_FATAL_FAILURE(restart_standin("deeplink-listen"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(wait_for_window()) << "no window after the new launch";
  auto ready = wait_for_report("dl-ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->at("report").value("href", ""), std::string(kAppRoot));
}

}  // namespace
}  // namespace cuspira::e2e
