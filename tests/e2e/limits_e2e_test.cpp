// Limits in the real window: what a page can make the program do is bounded. A frame
// without the key cannot make the program build its payloads (the program's peak memory
// and its main loop are watched while it tries), and calls kept in flight by the tens of
// thousands each get their own answer exactly once.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Asks the program's main loop a question over the session bus (the list of its
// application actions, answered on the main thread) every 10 ms, and keeps the longest
// wait for an answer: how long the main loop was held at its worst.
class MainLoopProbe {
 public:
  MainLoopProbe() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~MainLoopProbe() {
    stop();
    g_clear_object(&bus_);
  }
  void stop() {
    if (!stopped_.exchange(true)) thread_.join();
  }
  milliseconds longest() const { return milliseconds(longest_ms_.load()); }
  int answered() const { return answered_.load(); }

 private:
  void run() {
    while (!stopped_) {
      const auto sent = steady_clock::now();
      GVariant* reply =
          bus_ == nullptr ? nullptr
                          : g_dbus_connection_call_sync(
                                bus_, std::string(kAppBusName).c_str(),
                                std::string(kAppObjectPath).c_str(), "org.gtk.Actions", "List",
                                nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr);
      const auto waited = std::chrono::duration_cast<milliseconds>(steady_clock::now() - sent);
      if (reply != nullptr) {
        g_variant_unref(reply);
        ++answered_;
        longest_ms_ = std::max<long>(longest_ms_.load(), waited.count());
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  std::atomic<long> longest_ms_{0};
  std::atomic<int> answered_{0};
};

class LimitsE2e : public DesktopE2eTest {
 protected:
  // A line of the program's /proc status in KiB ("VmHWM", "VmRSS").
  long status_kib(const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(program().pid()) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }
  // Clears the program's peak so that the next reading is the peak from now on.
  void reset_peak() {
    std::ofstream("/proc/" + std::to_string(program().pid()) + "/clear_refs") << "5";
  }
};

constexpr long kMessageKib = 64 * 1024;  // one message or body of 64 MiB

TEST_F(LimitsE2e, KeylessPayloadsOf64MiBAreNeverBuilt) {
  start_standin("limits-keyless");
  start_program();
  ASSERT_TRUE(wait_for_report("limits-keyless-ready"));
  reset_peak();
  const long rss_before = status_kib("VmRSS");
  const long peak_before = status_kib("VmHWM");
  const auto started = steady_clock::now();
  auto messages = std::make_unique<MainLoopProbe>();
  ASSERT_TRUE(wait_for_report("limits-keyless-messages-sent", std::chrono::minutes(2)));
  messages->stop();
  const long peak_messages = status_kib("VmHWM");
  MainLoopProbe requests;
  auto report = wait_for_report("limits-keyless", std::chrono::minutes(4));
  ASSERT_TRUE(report) << "no limits-keyless report";
  json page = (*report)["report"];
  requests.stop();
  const auto seconds = std::chrono::duration<double>(steady_clock::now() - started).count();
  const long peak_after = status_kib("VmHWM");

  ASSERT_TRUE(page["frame"].is_object()) << page.dump();
  EXPECT_EQ(page["frame"]["hasInternals"], false);
  EXPECT_EQ(page["frame"]["hasEngineHandler"], false) << "the handler is reachable from the page";
  EXPECT_EQ(page["frame"]["sizes"].size(), 3u);
  EXPECT_EQ(page["before"], ok("Cuspira"));
  EXPECT_EQ(page["after"], ok("Cuspira"));
  // The scheme requests' made-up keys stop them in the page's own process: they fail
  // there at once, and the program never hears of them.
  const json failed = "failed: TypeError: Load failed";
  EXPECT_EQ(page["frame"]["scheme"], json::array({failed, failed, failed}));
  EXPECT_TRUE(output_lines_starting("Casement: dropped a bridge request").empty());

  std::cout << "keyless 64 MiB payloads (7 messages, 3 requests in " << seconds << " s): resident "
            << rss_before / 1024 << " MiB before, peak " << peak_before / 1024 << " -> "
            << peak_messages / 1024 << " MiB after the messages, " << peak_after / 1024
            << " MiB after the requests; longest main-loop answer " << messages->longest().count()
            << " ms over " << messages->answered() << " probes during the messages, "
            << requests.longest().count() << " ms over " << requests.answered()
            << " during the requests\n";
  EXPECT_GT(messages->answered(), 10);
  EXPECT_GT(requests.answered(), 10);
  // A long message or request from a frame of another origin never leaves its web process:
  // the program neither takes it in nor works on it, and its main loop keeps answering.
  // (Building the payloads took gigabytes and 3-5 s each; a request's body, copied over
  // before the program could look at it, took 0.2-0.6 s of the main loop.)
  EXPECT_LT(peak_messages - rss_before, kMessageKib);
  EXPECT_LT(messages->longest(), milliseconds(100));
  EXPECT_LT(peak_after - rss_before, kMessageKib);
  EXPECT_LT(requests.longest(), milliseconds(100));
}

// A page on an allowed host whose script never returns holds its web process; the ways
// out of it still work, each within 5 s: the web process is ended and the target loaded.
TEST_F(LimitsE2e, ABusyPageGivesWayToADeepLink) {
  start_standin("limits-busy");
  start_program();
  ASSERT_TRUE(wait_for_report("limits-busy"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto sent = steady_clock::now();
  auto child = ChildProcess::spawn({program_path(), "cuspira://auth/callback?code=busy"},
                                   program_environment(), (run_dir() / "deliver.out").string());
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_TRUE(child.value().wait_for_exit(kWait));
  const auto delivered = steady_clock::now();
  auto arrived = poll_until<bool>(std::chrono::seconds(30), [&]() -> std::optional<bool> {
    if (!requests_for("app.cuspira.localhost", "/auth/callback").empty()) return true;
    return std::nullopt;
  });
  ASSERT_TRUE(arrived) << "the deep link never reached the web app";
  const auto now = steady_clock::now();
  const auto after_delivery = std::chrono::duration_cast<milliseconds>(now - delivered);
  std::cout << "busy page gave way to the deep link " << after_delivery.count()
            << " ms after its delivery ("
            << std::chrono::duration_cast<milliseconds>(now - sent).count()
            << " ms after the second start)\n";
  EXPECT_LT(after_delivery, milliseconds(5000));
  EXPECT_TRUE(wait_for_output("does not respond; ending its web process", milliseconds(0)));
}

TEST_F(LimitsE2e, ABusyPageGivesWayToTheReloadKey) {
  start_standin("limits-busy");
  start_program();
  auto busy = wait_for_report("limits-busy");
  ASSERT_TRUE(busy);
  ASSERT_TRUE(wait_for_window());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto pressed = steady_clock::now();
  ASSERT_TRUE(x().key("F5").ok());
  auto again =
      wait_for_report("limits-busy", std::chrono::seconds(30), (*busy)["seq"].get<std::uint64_t>());
  ASSERT_TRUE(again) << "F5 never reloaded the busy page";
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - pressed);
  std::cout << "busy page gave way to F5 after " << took.count() << " ms\n";
  EXPECT_LT(took, milliseconds(5000));
  EXPECT_TRUE(wait_for_output("does not respond; ending its web process", milliseconds(0)));
}

// The web app's own page stops responding with nothing asking the window to leave it: the
// engine notices once the page is sent a key, and 10 s later the problem page says so.
TEST_F(LimitsE2e, AWebAppPageThatStopsRespondingEndsInTheProblemPage) {
  start_standin("limits-stuck");
  start_program();
  ASSERT_TRUE(wait_for_report("limits-stuck"));
  ASSERT_TRUE(wait_for_window());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(x().key("a").ok());
  ASSERT_TRUE(wait_for_output("stopped responding for 10 s; ending its web process",
                              std::chrono::seconds(30)));
  ASSERT_TRUE(wait_for_output("The page stopped responding.", std::chrono::seconds(5)));
  EXPECT_TRUE(wait_for_output("showing the problem page", std::chrono::seconds(5)));
  // It waits for the user: no retry reloads the page by itself.
  auto reports_before = reports().size();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(reports().size(), reports_before);
}

// A failing load of an address of megabytes on a host that loads in the window: the
// problem page shows as quickly as for a short one, with the address cut, and the main
// loop keeps answering.
TEST_F(LimitsE2e, AFailingAddressOfTwoMebibytesShowsTheProblemPageWithinFiveSeconds) {
  start_standin("limits-long-address");
  start_program();
  ASSERT_TRUE(wait_for_report("limits-long-leaving"));
  const auto left = steady_clock::now();
  ASSERT_TRUE(wait_for_output("showing the problem page", std::chrono::seconds(60)));
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - left);
  std::cout << "problem page for a 2 MiB address after " << took.count() << " ms\n";
  // A failing load of an address on this host takes 1.3-1.6 s here (a fresh web process
  // for the host, the refused connection); the length of the address adds little to it.
  EXPECT_LT(took, milliseconds(5000));
  const auto lines =
      output_lines_starting("Casement: cannot show http://accounts.google.localhost:61999/?q=xxx");
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines[0].size(), 400u) << "the line holds the whole address";
  MainLoopProbe probe;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  probe.stop();
  EXPECT_GT(probe.answered(), 10);
  EXPECT_LT(probe.longest(), milliseconds(1000));
}

// Tens of thousands of calls at once, twice per transport: every call is answered once,
// with its own answer, and no callback id is handed out while it is still waiting.
class InflightE2e : public LimitsE2e, public testing::WithParamInterface<const char*> {};

TEST_P(InflightE2e, EveryCallGetsItsOwnAnswerOnce) {
  const std::string kind = GetParam();
  start_standin("limits-inflight-" + kind);
  start_program();
  for (int run = 1; run <= 2; ++run) {
    json page;
    auto found = poll_until<json>(std::chrono::minutes(5), [&]() -> std::optional<json> {
      for (const json& r : reports()) {
        if (r.contains("report") && r["report"].value("kind", "") == "limits-inflight-" + kind &&
            r["report"].value("run", 0) == run) {
          return r["report"];
        }
      }
      return std::nullopt;
    });
    ASSERT_TRUE(found) << "run " << run << " did not report";
    page = *found;
    ASSERT_FALSE(page.contains("thrown")) << page.dump();
    std::cout << kind << " run " << run << ": " << page["total"] << " calls in flight, "
              << page["seconds"] << " s; unanswered " << page["unanswered"] << ", crossed "
              << page["crossed"] << ", reused ids " << page["reused"] << "\n";
    EXPECT_EQ(page["unanswered"], 0) << page.dump();
    EXPECT_EQ(page["crossed"], 0) << page.dump();
    EXPECT_EQ(page["reused"], 0) << page.dump();
    EXPECT_EQ(page["failed"], 0) << page.dump();
    EXPECT_EQ(page["waiting"], 0) << page.dump();
    EXPECT_EQ(page["title"], ok("Cuspira"));
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, InflightE2e, testing::Values("scheme", "message"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace cuspira::e2e
