// Trust in the real window: only the web app's own documents reach granted commands,
// events and channel data, whichever transport, frame or moment a page tries, and no page
// can bring the program down.
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

class TrustE2e : public DesktopE2eTest {
 protected:
  // Every report of `kind` so far.
  std::vector<json> reports_of(std::string_view kind) const {
    std::vector<json> out;
    for (const json& r : reports()) {
      if (r.contains("report") && r["report"].value("kind", "") == kind) out.push_back(r["report"]);
    }
    return out;
  }

  bool program_running() { return !program().wait_for_exit(std::chrono::milliseconds(0)); }

  // The program's resident memory in KiB (its own process, not the engine's helpers).
  long resident_kib() {
    std::ifstream in("/proc/" + std::to_string(program().pid()) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }
};

const std::string kTooDeep = "the request nests arrays and objects deeper than 256 levels";

TEST_F(TrustE2e, RequestsNestedAMillionDeepLeaveTheProgramAnswering) {
  json page = run_scenario("trust-deep", "trust-deep");
  EXPECT_EQ(page["before"], ok("Cuspira"));
  // The web app's own deep requests are answered with the limit, on both transports.
  EXPECT_EQ(page["fired"], json::array({json::array({"error", kTooDeep})}));
  EXPECT_EQ(page["scheme"]["response"], "error");
  EXPECT_EQ(page["scheme"]["body"], json(kTooDeep).dump());
  // The frame of another origin got the bridge's silence, and the page still answers.
  ASSERT_TRUE(page["frame"].is_object()) << page["frame"].dump();
  EXPECT_EQ(page["frame"]["hasInternals"], false);
  EXPECT_EQ(page["after"], ok("Cuspira"));

  // A top-level page of an allowed foreign host, with the key it was given.
  json top = report_of("trust-deep-top");
  EXPECT_EQ(top["title"], refused("plugin:window|title"));
  EXPECT_EQ(top["keySeen"], true);
  EXPECT_EQ(top["scheme"]["body"], json(kTooDeep).dump());
  // And the web app, loaded again afterwards, is served as before.
  EXPECT_EQ(report_of("trust-deep-after")["title"], ok("Cuspira"));
  EXPECT_TRUE(program_running());
}

TEST_F(TrustE2e, AKeyCapturedByAForeignPageOpensNothing) {
  start_standin("trust-capture");
  start_program();
  json idp = report_of("trust-capture-idp");
  EXPECT_EQ(idp["title"], refused("plugin:window|title"));
  ASSERT_TRUE(idp["key"].is_string()) << idp.dump();
  // Channel data, asked for by number, is refused to a foreign page.
  for (const json& answer : idp["channel"]) {
    EXPECT_EQ(answer, refused("plugin:__CASEMENT_CHANNEL__|fetch"));
  }

  json host = report_of("trust-capture-host");
  EXPECT_EQ(host["listened"]["ok"], true) << host.dump();
  // The captured key, used from a frame inside the web app's page: refused over the
  // scheme, and the messages' answers (into the web app's page) are refusals too.
  ASSERT_TRUE(host["frame"].is_object()) << host["frame"].dump();
  EXPECT_EQ(host["frame"]["keyFound"], true);
  EXPECT_EQ(host["frame"]["title"]["body"],
            json("Command plugin:window|title not allowed by ACL").dump());
  EXPECT_EQ(host["frame"]["emit"]["body"],
            json("Command plugin:event|emit not allowed by ACL").dump());
  for (const json& fired : host["fired"]) {
    EXPECT_EQ(fired[0], "error") << host["fired"].dump();
  }
  // No probe the foreign page or its frame emitted reached the web app's listener; the
  // web app's own did.
  EXPECT_EQ(host["probes"], json::array({"self"}));
  std::vector<json> probes = reports_of("trust-probe");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0]["payload"], "self");
}

TEST_F(TrustE2e, ADeepLinkNeverReachesAForeignPageThatPlaysTheRegistry) {
  start_standin("trust-deeplink");
  start_program();
  ASSERT_EQ(report_of("trust-dl-listening")["listened"]["ok"], true);
  ASSERT_TRUE(wait_for_report("trust-registry-ready"));

  // What a browser does at the end of a sign-in: the desktop launches the program again
  // with the link, and the running one receives it.
  auto child = ChildProcess::spawn({program_path(), "cuspira://auth/callback?code=s3cret"},
                                   program_environment(), (run_dir() / "deliver.out").string());
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_TRUE(child.value().wait_for_exit(kWait));
  // The window goes to the web app's callback page...
  auto arrived = poll_until<bool>(kWait, [&]() -> std::optional<bool> {
    if (!requests_for("app.cuspira.localhost", "/auth/callback").empty()) return true;
    return std::nullopt;
  });
  EXPECT_TRUE(arrived);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // ...and the foreign page never saw the link, nor the registry it defined used.
  EXPECT_TRUE(reports_of("trust-dl-stolen").empty()) << reports_of("trust-dl-stolen")[0].dump();
}

TEST_F(TrustE2e, AFloodOfWrongKeysLeavesMemoryFlat) {
  start_standin("trust-flood");
  start_program();
  ASSERT_TRUE(wait_for_report("trust-flood-ready"));
  const long before = resident_kib();
  json page = report_of("trust-flood");
  const long after = resident_kib();
  EXPECT_GE(page["settled"].get<int>(), 20000 - 64) << page.dump();
  EXPECT_EQ(page["title"], ok("Cuspira"));
  // Unbounded, the 20,000 held requests took about 250 MB; capped, what is left is the
  // engine's own churn.
  std::cout << "resident memory of the program: " << before / 1024 << " MiB before, "
            << after / 1024 << " MiB after 20,000 wrong-key requests\n";
  EXPECT_LT(after - before, 64 * 1024);
  // The log got a few lines, not one per request.
  const auto lines = output_lines_starting("Casement: dropped a bridge request");
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 40u);
}

// The engine ends the web process itself when a frame is redirected to a file: address
// (the navigation policy is never asked), so what the program owes is the way back: the
// page comes back and its bridge answers.
TEST_F(TrustE2e, AFrameRedirectedToALocalFileLeavesThePageWorking) {
  json page = run_scenario("trust-file-redirect", "trust-file-redirect");
  EXPECT_TRUE(page["state"] == "alive" || page["state"] == "recovered") << page.dump();
  EXPECT_EQ(page["title"], ok("Cuspira"));
  EXPECT_TRUE(launcher_calls().empty());
}

// Documents at the web app's address whose own origin is opaque (served with a sandbox
// content policy, or framed with the sandbox attribute) are not the web app: they get the
// foreign key, and no granted answer over either transport.
TEST_F(TrustE2e, SandboxedDocumentsOfTheWebAppsOriginGetNoGrantedAnswer) {
  json control = run_scenario("trust-sandbox", "sandbox-control");
  EXPECT_EQ(control["origin"], "http://app.cuspira.localhost");
  EXPECT_EQ(control["title"], ok("Cuspira")) << "the web app itself is answered";

  json frame = report_of("sandboxed-frame");
  EXPECT_EQ(frame["origin"], "null");
  EXPECT_EQ(frame["internals"], "undefined") << "a frame gets no bridge";

  struct Row {
    const char* name;
    const char* kind;
  };
  const Row rows[] = {{"over the scheme", "sandboxed-scheme"},
                      {"over the message transport", "sandboxed-message"}};
  for (const Row& row : rows) {
    json page = report_of(row.kind);
    ASSERT_TRUE(page.is_object() && !page.empty()) << row.name << ": no report";
    EXPECT_EQ(page["origin"], "null") << row.name;
    EXPECT_EQ(page["internals"], "object") << row.name;
    ASSERT_TRUE(page["title"].is_object()) << row.name << ": " << page.dump();
    EXPECT_EQ(page["title"]["ok"], false) << row.name << ": " << page.dump();
    EXPECT_NE(page["title"], ok("Cuspira")) << row.name;
  }
  EXPECT_TRUE(launcher_calls().empty());
}

// A frame of another host that is redirected to a file: address at a new address on every
// load. The engine ends the web process each time, before any policy is asked; the second
// end in a row while that host was loading makes the window refuse it, so the page comes
// back after at most two ends, answers, and never turns into the problem page.
TEST_F(TrustE2e, AFrameRedirectedToALocalFileOnEveryLoadCannotHoldTheWindow) {
  json page = run_scenario("trust-file-redirect-loop", "file-redirect-loop");
  EXPECT_EQ(page["title"], ok("Cuspira")) << page.dump();
  EXPECT_LE(page.value("loads", 99), 3) << "the web process ended more than twice";
  EXPECT_EQ(
      output_lines_starting("Casement: refusing http://project.firebaseapp.localhost ").size(), 1u)
      << program_output();
  // Still there a while later, and never the problem page.
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  EXPECT_TRUE(program_running());
  EXPECT_EQ(program_output().find("showing the problem page"), std::string::npos)
      << program_output();
  EXPECT_EQ(reports_of("file-redirect-loop").size(), 1u);
  EXPECT_TRUE(launcher_calls().empty());
}

// The web app's page keeps calls in flight (their answers come as evaluated scripts) while
// it goes back and forth, through the back-forward cache, to a page of another host of its
// own site that shares its web process. Twenty rounds: no answer ever runs in the other
// page.
TEST_F(TrustE2e, AnswersRunOnlyInTheDocumentTheyWereMeantFor) {
  ASSERT_NO_FATAL_FAILURE(start_standin("trust-race"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto done = wait_for_report("race-done", std::chrono::milliseconds(90000));
  ASSERT_TRUE(done) << "the race did not finish";
  const json& app = (*done)["report"];
  EXPECT_EQ(app["cycles"], 20);
  EXPECT_GT(app["answered"].get<long>(), 0) << "no call of the web app was answered";

  // The other page's reports: the highest count of each of its documents.
  std::map<std::string, long> caught;
  long shows = 0;
  for (const json& r : reports_of("race-other")) {
    long& c = caught[r["instance"].get<std::string>()];
    c = std::max(c, r["caught"].get<long>());
    ++shows;
  }
  long total = 0;
  for (const auto& [instance, c] : caught) total += c;
  std::cout << "race: " << app["cycles"] << " rounds, " << app["answered"]
            << " answers in the web app's page, " << shows << " showings of the other page in "
            << caught.size() << " documents, " << total << " answers caught there\n";
  EXPECT_GE(shows, 20) << "the other page was not shown every round";
  EXPECT_EQ(total, 0) << "answers meant for the web app ran in another page (" << caught.size()
                      << " documents, " << shows << " showings)";
  EXPECT_TRUE(launcher_calls().empty());
}

}  // namespace
}  // namespace cuspira::e2e
