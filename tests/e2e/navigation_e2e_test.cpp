// What leaves the window and what stays: the navigation policy, the system launcher and
// the page integration script, seen from real pages in the real web view.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/version.h"
#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The project's version, which the page's flag object carries.
const std::string kVersion(config::kProjectVersion);

class NavigationE2e : public DesktopE2eTest {
 protected:
  // How often `url` was handed to the launcher.
  long launches_of(const std::string& url) const {
    const auto all = launched();
    return std::count(all.begin(), all.end(), url);
  }

  // Everything the program wrote on its standard output and error in its first run, but
  // the start-up line that tells how it draws on a machine without a GPU.
  std::string program_output() const {
    std::ifstream in(run_dir() / "program-1.out", std::ios::binary);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("Casement: drawing on the CPU")) out += line + "\n";
    }
    return out;
  }
};

// Reads `pointer` from a report's body; null when absent.
json field(const json& report, const std::string& pointer) {
  const json::json_pointer p(pointer);
  const json& body = report["report"];
  return body.contains(p) ? body[p] : json();
}

struct FieldRow {
  const char* name;
  const char* pointer;
  json expected;
};

void expect_fields(const json& report, const std::vector<FieldRow>& rows) {
  for (const FieldRow& row : rows) {
    EXPECT_EQ(field(report, row.pointer), row.expected) << row.name << " (" << row.pointer << ")";
  }
}

TEST_F(NavigationE2e, DesktopFlagIsFixedHiddenAndPresentFromTheStart) {
  ASSERT_NO_FATAL_FAILURE(start_standin("nav-flag"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto checked = wait_for_report("flag-checked");
  ASSERT_TRUE(checked) << "the page never reported";
  expect_fields(*checked,
                {
                    {"defined before the page's first script", "/atStart", "object"},
                    {"flag value", "/flag", {{"version", kVersion}, {"platform", "casement"}}},
                    {"exactly two fields", "/fieldOrder", {"version", "platform"}},
                    {"descriptor",
                     "/descriptor",
                     {{"writable", false}, {"enumerable", false}, {"configurable", false}}},
                    {"not in Object.keys(window)", "/inObjectKeys", false},
                    {"not in for-in over window", "/inForIn", false},
                    {"plain assignment is ignored", "/sloppyAssign/value", true},
                    {"plain delete answers false", "/sloppyDelete/value/result", false},
                    {"plain delete keeps the flag", "/sloppyDelete/value/stillSame", true},
                    {"strict assignment throws", "/strictAssign/threw", "TypeError"},
                    {"strict delete throws", "/strictDelete/threw", "TypeError"},
                    {"still the same object after strict attempts", "/sameAfterStrict", true},
                    {"fields can be changed", "/fieldsWritable/value", "9.9.9/added"},
                    {"object not frozen", "/frozen", false},
                    {"no helper leaks into the page", "/leakedNames", json::array()},
                    {"frames get no flag", "/frameFlag", "undefined"},
                });
}

TEST_F(NavigationE2e, SignInStartPageGoesToTheLauncherOnceAndThePageStays) {
  const std::string sign_in =
      "http://app.cuspira.localhost/desktop-auth/start?next=%2Fhome&x=1#frag";
  ASSERT_NO_FATAL_FAILURE(start_standin("nav-signin"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto before = wait_for_report("signin-before");
  ASSERT_TRUE(before) << "the page never reported";
  auto after = wait_for_report("signin-after");
  ASSERT_TRUE(after) << "the page did not survive the sign-in start";

  EXPECT_EQ(launches_of(sign_in), 1) << "query and fragment travel intact, once";
  EXPECT_EQ(field(*after, "/href"), std::string(kAppRoot));
  EXPECT_EQ(field(*after, "/token"), field(*before, "/token")) << "the page was reloaded";
  EXPECT_EQ(requests_for("app.cuspira.localhost", "/").size(), 1u);

  // Then the page opens frames on the exact path and on two near misses.
  auto framed = wait_for_report("signin-frames");
  ASSERT_TRUE(framed);
  EXPECT_EQ(field(*framed, "/token"), field(*before, "/token"));
  struct Row {
    const char* name;
    const char* path;
    const char* query;
    bool loads_in_window;
  };
  const Row rows[] = {
      {"trailing slash is not the sign-in page", "/desktop-auth/start/", "variant=trailing-slash",
       true},
      {"other letter case is not the sign-in page", "/Desktop-Auth/start", "variant=letter-case",
       true},
      {"the sign-in page in a frame", "/desktop-auth/start", "variant=in-a-frame", false},
  };
  for (const Row& row : rows) {
    const std::string url =
        std::string("http://app.cuspira.localhost") + row.path + "?" + row.query;
    EXPECT_EQ(requests_for("app.cuspira.localhost", row.path).size(), row.loads_in_window ? 1u : 0u)
        << row.name;
    EXPECT_EQ(launches_of(url), row.loads_in_window ? 0 : 1) << row.name;
  }
  EXPECT_EQ(launched().size(), 2u) << json(launched()).dump();
}

// One launch walks the page through every kind of link; each step uses its own address,
// so each launcher call is attributed to the step that caused it.
TEST_F(NavigationE2e, OutsideLinksGoToTheLauncherOnceAndThePageStays) {
  ASSERT_NO_FATAL_FAILURE(start_standin("nav-links"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto done = wait_for_report("links-done");
  ASSERT_TRUE(done) << "the page did not finish its steps";

  struct LaunchRow {
    const char* name;
    const char* url;
    long times;
  };
  const LaunchRow launches[] = {
      {"_blank link to an outside host", "http://partner.localhost/blank-link?q=1#f", 1},
      {"click on an element inside a _blank link", "http://partner.localhost/blank-span", 1},
      {"_blank mail link", "mailto:someone@partner.localhost", 1},
      {"_blank phone link", "tel:+15550100", 1},
      {"plain outside link", "http://partner.localhost/plain-link", 1},
      {"outside link clicked in a same-origin frame", "http://partner.localhost/frame-link", 1},
      {"frame navigated to an outside address", "http://partner.localhost/frame-nav", 1},
      {"allowed suffix glued to another label", "http://evilcuspira.localhost/glued", 1},
      {"allowed host with a trailing dot", "http://app.cuspira.localhost./trailing-dot", 1},
      {"_blank link to the web app's own host",
       "http://app.cuspira.localhost/nav-never.html?blank-app", 0},
      {"_blank link to an allowed suffix itself", "http://cuspira.localhost/nav-never", 0},
      {"_blank link to a deep identity provider subdomain",
       "http://a.b.gstatic.localhost/nav-never", 0},
      // A remote page must not get a local file opened by its default handler.
      {"_blank link to a local file", "file:///etc/hosts", 0},
  };
  for (const LaunchRow& row : launches) {
    EXPECT_EQ(launches_of(row.url), row.times) << row.name;
  }

  const json initial = field(*done, "/initial");
  ASSERT_EQ(initial.value("href", ""), std::string(kAppRoot));
  const json steps = field(*done, "/steps");
  ASSERT_EQ(steps.size(), 13u) << steps.dump();
  for (const auto& [step, where] : steps.items()) {
    EXPECT_EQ(where, initial) << "after step " << step << ": the page or its frame moved";
  }
  // The page's own listener runs after the desktop script: an outside _blank link
  // arrives there already prevented (redirected), a plain link untouched.
  struct ClickRow {
    const char* href;
    bool prevented;
  };
  const ClickRow click_rows[] = {
      {"http://partner.localhost/blank-link?q=1#f", true},
      {"mailto:someone@partner.localhost", true},
      {"http://partner.localhost/plain-link", false},
  };
  const json clicks = field(*done, "/clicks");
  for (const ClickRow& row : click_rows) {
    const auto seen = std::find_if(clicks.begin(), clicks.end(),
                                   [&](const json& c) { return c.value("link", "") == row.href; });
    ASSERT_NE(seen, clicks.end()) << row.href << " never reached the page's listener";
    EXPECT_EQ(seen->value("prevented", !row.prevented), row.prevented) << row.href;
  }
  // A _blank link to an allowed host opens nothing at all.
  for (const char* host : {"app.cuspira.localhost", "cuspira.localhost", "a.b.gstatic.localhost"}) {
    for (const char* path : {"/nav-never", "/nav-never.html"}) {
      EXPECT_TRUE(requests_for(host, path).empty()) << host << path << " was opened";
    }
  }

  // Frames on the web view's own empty documents and on an identity provider host load.
  auto frames = wait_for_report("frames-loaded", milliseconds(0));
  ASSERT_TRUE(frames);
  EXPECT_EQ(field(*frames, "/srcdoc"), "srcdoc content");
  EXPECT_EQ(field(*frames, "/blank"), "about:blank");
  const auto all_reports = reports();
  EXPECT_TRUE(std::any_of(all_reports.begin(), all_reports.end(), [](const json& r) {
    return r["host"] == "project.firebaseapp.localhost" && r["report"]["kind"] == "landing";
  })) << "the identity provider frame did not load";

  // A real click by the user on a _blank outside link.
  ASSERT_TRUE(wait_for_report("ready-for-click"));
  auto window = wait_for_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(x().click(window->x + window->width / 2, window->y + window->height / 2).ok());
  auto clicked = wait_for_report("real-clicked", milliseconds(10000));
  ASSERT_TRUE(clicked) << "the click did not reach the page";
  EXPECT_EQ(field(*clicked, "/click/trusted"), true);
  EXPECT_EQ(field(*clicked, "/click/prevented"), true);
  EXPECT_EQ(field(*clicked, "/where"), initial) << "the page moved after a real click";
  EXPECT_EQ(launches_of("http://partner.localhost/real-click"), 1);
  EXPECT_EQ(program_windows().size(), 1u);

  // Then the page goes to the identity provider, which loads in the window.
  auto idp = wait_for_report("idp-loaded");
  ASSERT_TRUE(idp) << "the identity provider's page did not load in the window";
  EXPECT_EQ((*idp)["host"], "accounts.google.localhost");
  EXPECT_EQ(field(*idp, "/href"), "http://accounts.google.localhost/");
  EXPECT_EQ(field(*idp, "/desktop"), json({{"version", kVersion}, {"platform", "casement"}}));

  // Nothing ever reached an outside host; nothing else went to the launcher.
  for (const char* host : {"partner.localhost", "evilcuspira.localhost"}) {
    EXPECT_TRUE(requests_for(host).empty()) << host;
  }
  EXPECT_TRUE(requests_for("app.cuspira.localhost", "/trailing-dot").empty());
  EXPECT_EQ(launched().size(), 10u) << json(launched()).dump();
  EXPECT_EQ(requests_for("app.cuspira.localhost", "/").size(), 1u);
}

// The page script refuses new service workers in the main frame, and every page load
// removes what an earlier document left: a registration made from a same-origin frame
// (the script does not run in frames) and the origin's Cache Storage.
TEST_F(NavigationE2e, ServiceWorkersAndCachesAreGoneAfterTheNextLoad) {
  const json refused = {
      {"name", "Error"},
      {"message", "Service workers are disabled in the Cuspira desktop wrapper."}};
  ASSERT_NO_FATAL_FAILURE(start_standin("nav-sw"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto first = wait_for_report("sw-first");
  ASSERT_TRUE(first) << "the page never reported; "
                     << wait_for_report("sw-error", milliseconds(0)).value_or(json()).dump();
  expect_fields(
      *first,
      {
          {"*.localhost is a secure context", "/secureContext", true},
          {"service workers are available", "/hasContainer", true},
          {"Cache Storage is available", "/hasCaches", "object"},
          {"the page's first script is refused", "/earlyRegister", refused},
          {"a frame can still register", "/frame/registered", "http://app.cuspira.localhost/"},
          {"the cache is filled", "/cache", "stored"},
          {"the registration exists", "/before/registrations", {"http://app.cuspira.localhost/"}},
          {"the cache exists", "/before/caches", {"x"}},
      });

  auto second = wait_for_report("sw-second");
  ASSERT_TRUE(second) << "the page did not report after its reload";
  expect_fields(*second, {
                             {"still refused after the reload", "/earlyRegister", refused},
                             {"registration removed", "/after/registrations", json::array()},
                             {"caches removed", "/after/caches", json::array()},
                         });
  EXPECT_TRUE(launched().empty());
}

// A launcher that fails (or is missing) changes nothing the user can see: the page stays,
// no window opens and the program writes nothing.
TEST_F(NavigationE2e, FailingLauncherLeavesNoTrace) {
  ASSERT_NO_FATAL_FAILURE(start_standin("nav-fails"));
  ASSERT_NO_FATAL_FAILURE(start_program({{"CUSPIRA_E2E_LAUNCHER_STATUS", "1"}}));
  auto done = wait_for_report("fails-done");
  ASSERT_TRUE(done) << "the page did not finish its steps";

  const char* const attempted[] = {
      "http://partner.localhost/failing-link",
      "http://partner.localhost/failing-plain",
      "mailto:someone@partner.localhost",
      "http://app.cuspira.localhost/desktop-auth/start?next=%2Fhome",
  };
  for (const char* url : attempted) {
    EXPECT_EQ(launches_of(url), 1) << url << " was not offered to the launcher exactly once";
  }
  const json initial = field(*done, "/initial");
  ASSERT_EQ(initial.value("href", ""), std::string(kAppRoot));
  const json steps = field(*done, "/steps");
  ASSERT_EQ(steps.size(), std::size(attempted)) << steps.dump();
  for (const auto& [step, where] : steps.items()) {
    EXPECT_EQ(where, initial) << "after step " << step << ": the page moved";
  }
  EXPECT_EQ(program_windows().size(), 1u);
  EXPECT_EQ(requests_for("app.cuspira.localhost", "/").size(), 1u);
  EXPECT_TRUE(requests_for("partner.localhost").empty());

  auto status = close_and_wait();
  ASSERT_TRUE(status && status->exited && status->code == 0)
      << (status ? status->describe() : "still running");
  EXPECT_EQ(program_output(), "") << "the program wrote something";
}

}  // namespace
}  // namespace cuspira::e2e
