// The command bridge in the real window: what the web app's pages may call over both
// transports, what they are refused, and what pages of other origins get.
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

constexpr std::string_view kKeyMismatchLine =
    "Casement: dropped a bridge request whose invoke key did not match; received ";

using BridgeE2e = DesktopE2eTest;

TEST_F(BridgeE2e, AppPageReachesCoreCommandsAndIsRefusedComponentCommands) {
  json page = run_scenario("bridge-core", "bridge-core");

  EXPECT_EQ(page["titles"], json({"Cuspira", "Cuspira", "Cuspira"}));
  struct Row {
    const char* command;
  };
  const Row rows[] = {
      {"plugin:updater|check"},
      {"plugin:shell|open"},
      {"plugin:deep-link|get_current"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(page["refused"][row.command], refused(row.command)) << row.command;
  }
  EXPECT_EQ(page["printIsPromise"], true);
  EXPECT_EQ(page["print"], refused("plugin:webview|print"));
  // A refused outside-link command launched nothing.
  EXPECT_TRUE(launcher_calls().empty());

  ASSERT_TRUE(page["event"].is_object()) << page["event"].dump();
  EXPECT_EQ(page["event"]["event"], "bridge-test://ping");
  EXPECT_EQ(page["event"]["payload"], json({{"n", 7}}));
  EXPECT_EQ(page["event"]["id"], page["eventId"]);
  EXPECT_EQ(page["badEventName"]["ok"], false);
  EXPECT_EQ(page["badEventName"]["error"],
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");

  // The wrong-key requests: stopped in the page's process when the address holds the wrong
  // key; with the right key there and a wrong header, no answer and one line naming the
  // received key. The bridge keeps working.
  EXPECT_EQ(page["wrongKey"], "failed TypeError: Load failed");
  EXPECT_EQ(page["wrongHeaderKey"], "pending");
  auto lines = output_lines_starting(kKeyMismatchLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(kKeyMismatchLine) + "\"wrong-key-e2e-0001\"");
  EXPECT_EQ(page["titleAfter"], json({{"ok", true}, {"value", "Cuspira"}}));
  EXPECT_EQ(page["maximize"], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(page["devtools"], json({{"ok", true}, {"value", nullptr}}));
}

TEST_F(BridgeE2e, ContentPolicyBlockingTheSchemeMovesCallsToMessages) {
  json page = run_scenario("bridge-csp", "bridge-csp");

  EXPECT_EQ(page["hasHandler"], true);
  EXPECT_EQ(page["first"], json({{"ok", true}, {"value", "Cuspira"}}));
  EXPECT_EQ(page["second"], json({{"ok", true}, {"value", "Cuspira"}}));
  EXPECT_EQ(page["refused"], refused("plugin:updater|check"));
  // Every call went over messages, marked as such.
  const json expected = json::array({
      {{"cmd", "plugin:window|title"}, {"blocked", true}},
      {{"cmd", "plugin:window|title"}, {"blocked", true}},
      {{"cmd", "plugin:updater|check"}, {"blocked", true}},
  });
  EXPECT_EQ(page["messages"], expected);
}

// The page writes its own messages (as the bridge does) and hands them to
// `window.ipc.postMessage`; the shell's object cannot be replaced, and frames have it too.
TEST_F(BridgeE2e, PageCallingWindowIpcItselfGetsItsAnswers) {
  json page = run_scenario("bridge-window-ipc", "bridge-window-ipc");

  const json fixed = {
      {"writable", false}, {"configurable", false}, {"frozen", true}, {"postMessage", "function"}};
  EXPECT_EQ(page["property"], fixed);
  // Every attempt to replace it, or its function, is refused, and it is still the same.
  EXPECT_EQ(page["replace"], json({{"assign", "TypeError"},
                                   {"define", "TypeError"},
                                   {"remove", "TypeError"},
                                   {"member", "TypeError"}}));
  EXPECT_EQ(page["unchanged"], true);

  EXPECT_EQ(page["keyLearned"], true);
  EXPECT_EQ(page["title"], ok("Cuspira"));
  EXPECT_EQ(page["refused"], refused("plugin:updater|check"));
  // A message that is not text went unanswered; the page's own object never saw a message.
  EXPECT_EQ(page["notText"], json::array());
  EXPECT_EQ(page["taken"], json::array());

  // Frames get `window.ipc` but none of the bridge's scripts.
  const json frame = {{"ipc", fixed}, {"hasInternals", false}};
  EXPECT_EQ(page["frames"]["sameOrigin"], frame);
  EXPECT_EQ(page["frames"]["otherOrigin"], frame);
}

TEST_F(BridgeE2e, IdentityProviderPageInTheWindowIsRefusedEveryCommand) {
  json page = run_scenario("bridge-to-idp", "bridge-idp");

  EXPECT_EQ(page["hasBridge"], true);
  EXPECT_EQ(page["scheme"]["title"], refused("plugin:window|title"));
  EXPECT_EQ(page["scheme"]["listen"], refused("plugin:event|listen"));
  EXPECT_EQ(page["message"]["title"], refused("plugin:window|title"));
  EXPECT_EQ(page["message"]["maximize"], refused("plugin:window|internal_toggle_maximize"));
}

TEST_F(BridgeE2e, CrossOriginFrameReachesNoCommandOverEitherTransport) {
  json page = run_scenario("bridge-frame", "bridge-frame");

  EXPECT_EQ(page["title"], "Cuspira");
  EXPECT_EQ(page["keyLearned"], true);
  ASSERT_TRUE(page["frame"].is_object()) << page["frame"].dump();
  const json& frame = page["frame"]["data"];
  // The frame gets no bridge scripts of its own.
  EXPECT_EQ(frame["hasInternals"], false);
  // Even with the key, its scheme request carries its own origin and is refused.
  EXPECT_EQ(frame["scheme"]["status"], 200) << frame.dump();
  EXPECT_EQ(frame["scheme"]["response"], "error");
  EXPECT_EQ(frame["scheme"]["body"], "\"Command plugin:window|title not allowed by ACL\"");
  // Its script messages carry no key or a guessed one: nothing answered them in the app
  // page, and the guessed key was reported once.
  EXPECT_EQ(frame["hasHandler"], true);
  EXPECT_EQ(page["fired"], json::array());
  EXPECT_EQ(output_lines_starting(kKeyMismatchLine),
            std::vector<std::string>{std::string(kKeyMismatchLine) + "\"guessed-key-frame\""});
}

}  // namespace
}  // namespace cuspira::e2e
