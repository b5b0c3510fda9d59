// The components as pages meet them: every command of the deep-link, outside-link and
// update components is refused, the update feed is never asked, and the outside-link
// click script takes over clicks on "_blank" links (an element inside one counts) while
// leaving links without a target alone; of the page's "_blank" links only the one to an
// outside host reaches the browser, and the page stays in the window.
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/standin_routes.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

class ComponentsE2e : public DesktopE2eTest {};

TEST_F(ComponentsE2e, EveryComponentCommandIsRefusedAndTheFeedIsNeverAsked) {
  ASSERT_NO_FATAL_FAILURE(start_standin("components-refusals"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto report = wait_for_report("components-refusals");
  ASSERT_TRUE(report) << "the page never reported";
  const json& results = report->at("report").at("results");
  ASSERT_EQ(results.size(), 14u);
  for (const json& r : results) {
    const std::string key = r.value("key", "");
    EXPECT_EQ(r.value("rejected", json()), json("Command " + key + " not allowed by ACL"))
        << r.dump();
  }
  // Nothing a refused call names was started or asked for.
  EXPECT_TRUE(launched().empty());
  EXPECT_TRUE(requests_for("partner.localhost").empty());
  EXPECT_TRUE(requests_for(kUpdatesHost).empty());
  for (const json& r : requests()) EXPECT_NE(r.value("method", ""), "TLS") << r.dump();
}

TEST_F(ComponentsE2e, ClickScriptTakesNewTabLinksAndOnlyTheOutsideOneReachesTheBrowser) {
  ASSERT_NO_FATAL_FAILURE(start_standin("components-links"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto clicked = wait_for_report("components-clicked");
  ASSERT_TRUE(clicked) << "the page never reported";
  // A span inside the own-host link counts as a click on that link, which the click
  // script takes over; the link without target is left alone. (The file link's default
  // action is stopped by the page integration script, so only its outcome is checked:
  // nothing is launched for it.)
  const json& prevented = clicked->at("report").at("prevented");
  EXPECT_EQ(prevented.value("own-span", false), true);
  EXPECT_EQ(prevented.value("no-target", true), false);

  auto stayed = wait_for_report("components-stayed");
  ASSERT_TRUE(stayed) << "the page left the window";
  EXPECT_EQ(stayed->at("report").at("prevented").value("outside-span", false), true);
  // The outside link reached the browser exactly once (through the navigation policy);
  // the own-host link opened nothing anywhere.
  wait_for_launched();
  EXPECT_EQ(launched(),
            (std::vector<std::string>{"http://partner.localhost/outside?from=components"}));
  EXPECT_TRUE(requests_for(kAppHost, "/deeplink-landing.html").empty());
  EXPECT_TRUE(requests_for("partner.localhost").empty());
  EXPECT_EQ(program_windows().size(), 1u);
}

}  // namespace
}  // namespace cuspira::e2e
