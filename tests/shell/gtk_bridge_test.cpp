// The command bridge as the GTK shell assembles it: components and core groups reachable
// by key, the page permissions applied, and the requests the bridge drops left unanswered.
// Runs a real application (under the same X server and D-Bus session as the other
// backend tests) and calls the bridge's scheme entry point directly.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/protocol.h"
#include "bridge/router.h"
#include "config/app_config.h"
#include "config/permissions.h"
#include "shell/app.h"
#include "shell/commands/commands.h"
#include "tests/support/main_loop.h"

namespace casement {
namespace {
namespace protocol = cuspira::bridge::protocol;

constexpr const char* kKey = "bridge-test-key-0001";

using cuspira::testing::spin_for;

// Serves its component's commands with success, so a call that reaches one shows.
class ServingComponent : public Component {
 public:
  cuspira::bridge::CommandTable commands(App&) override {
    cuspira::bridge::CommandTable table;
    for (const char* name : {"check", "open", "get_current"}) {
      table.add(name, [](const cuspira::bridge::Call&) {
        return cuspira::bridge::InvokeReply::json(nullptr);
      });
    }
    return table;
  }
};

// The application's own commands (bare names): one answers a value later from a worker
// thread, one is done at once, one keeps the call and never answers, and the foreign
// origin check is the command's own.
cuspira::bridge::CommandTable app_commands(App& app) {
  using cuspira::bridge::InvokeReply;
  cuspira::bridge::CommandTable table;
  table.add("echo", [&app](const cuspira::bridge::Call& call) {
    if (!call.origin.is_local()) {
      return InvokeReply::error("echo refused for " + std::string(call.request.origin.href()));
    }
    app.run_on_worker([responder = call.responder, window = call.caller.window] {
      responder.respond(InvokeReply::json({{"window", window}}));
    });
    return InvokeReply::later();
  });
  table.add("done", [](const cuspira::bridge::Call&) { return InvokeReply::json(nullptr); });
  table.add("silent", [](const cuspira::bridge::Call&) { return InvokeReply::later(); });
  return table;
}

struct Call {
  const char* name;
  const char* command;
  const char* origin;
  const char* key;
  // The answer's response-status header and body; nullopt: no answer at all.
  std::optional<std::pair<std::string, std::string>> expected;
};

void PrintTo(const Call& row, std::ostream* os) { *os << row.name; }

cuspira::HttpRequest scheme_request(const Call& row) {
  cuspira::HttpRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + std::string(row.command);
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", row.origin},
                     {std::string(protocol::kCallbackHeader), "1"},
                     {std::string(protocol::kErrorHeader), "2"},
                     {std::string(protocol::kInvokeKeyHeader), row.key}};
  request.body = {'{', '}'};
  return request;
}

std::optional<std::pair<std::string, std::string>> ask(const Call& row) {
  std::optional<std::pair<std::string, std::string>> answer;
  AppBuilder builder;
  builder.set_invoke_key(kKey);
  builder.enable_default_menu(false);
  builder.set_app_commands(app_commands);
  for (const char* name : {"shell", "deep-link", "updater"}) {
    builder.register_component(name, std::make_unique<ServingComponent>());
  }
  builder.set_setup_hook([&](App& app) {
    WindowDescription d("main", *cuspira::url::parse("about:blank"));
    d.title = "Probe Title";
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    app.bridge().handle_scheme_request(
        scheme_request(row), {"main", "main"}, [&](cuspira::HttpResponse response) {
          const std::string* status =
              cuspira::find_header(response.headers, protocol::kResponseHeader);
          answer.emplace(status ? *status : "",
                         std::string(response.body.begin(), response.body.end()));
        });
    spin_for(std::chrono::milliseconds(300));
    app.quit();
    return cuspira::ok_status();
  });
  auto config = cuspira::config::build_config();
  EXPECT_TRUE(config);
  if (!config) return answer;
  auto app = std::move(builder).build(std::move(*config));
  EXPECT_TRUE(app) << app.error();
  if (!app) return answer;
  char arg0[] = "casement-bridge-test";
  char* argv[] = {arg0, nullptr};
  EXPECT_TRUE((*app)->run(1, argv));
  return answer;
}

class ShellBridge : public testing::TestWithParam<Call> {};

TEST_P(ShellBridge, AnswersAsThePermissionsAndGroupsSay) {
  EXPECT_EQ(ask(GetParam()), GetParam().expected);
}

constexpr const char* kApp = "http://app.cuspira.localhost";
constexpr const char* kIdp = "http://accounts.google.localhost";

std::pair<std::string, std::string> error(const std::string& text) {
  return {"error", "\"" + text + "\""};
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ShellBridge,
    testing::Values(
        Call{"title", "plugin%3Awindow%7Ctitle", kApp, kKey,
             std::make_pair("ok", "\"Probe Title\"")},
        Call{"devtools_without_inspector", "plugin%3Awebview%7Cinternal_toggle_devtools", kApp,
             kKey, error("the web inspector is not enabled for this window")},
        Call{"component_command_refused", "plugin%3Aupdater%7Ccheck", kApp, kKey,
             error("Command plugin:updater|check not allowed by ACL")},
        Call{"outside_link_command_refused", "plugin%3Ashell%7Copen", kApp, kKey,
             error("Command plugin:shell|open not allowed by ACL")},
        Call{"other_origin_refused", "plugin%3Awindow%7Ctitle", kIdp, kKey,
             error("Command plugin:window|title not allowed by ACL")},
        // Permissions are per command: a granted group's command reaches the group, and a
        // name the group's permissions do not list is refused before dispatch.
        Call{"granted_command_reaches_its_group", "plugin%3Aimage%7Csize", kApp, kKey,
             error("invalid args `rid` for command `size`: missing required key rid")},
        Call{"unlisted_command_of_granted_group_refused", "plugin%3Aimage%7Cnope", kApp, kKey,
             error("Command plugin:image|nope not allowed by ACL")},
        Call{"app_command_answers_later", "echo", kApp, kKey,
             std::make_pair("ok", R"({"window":"main"})")},
        Call{"app_command_checks_origin_itself", "echo", kIdp, kKey,
             error("echo refused for http://accounts.google.localhost/")},
        Call{"app_command_done", "done", kApp, kKey, std::make_pair("ok", "null")},
        Call{"app_command_never_answers", "silent", kApp, kKey,
             error("command finished without an answer")},
        Call{"app_command_unknown", "nope", kApp, kKey, error("Command nope not found")},
        Call{"wrong_key_unanswered", "plugin%3Awindow%7Ctitle", kApp, "not-the-key", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The permission table's core set and the command tables are written apart: a command
// granted but not served would answer "Command … not found" to the web app, and one
// served but not granted could never be reached.
TEST(CoreGroups, EveryGrantedCommandIsServedAndEveryServedCommandGranted) {
  auto config = cuspira::config::build_config();
  ASSERT_TRUE(config);
  AppBuilder builder;
  builder.set_invoke_key(kKey);
  auto app = std::move(builder).build(std::move(*config));
  ASSERT_TRUE(app) << app.error();
  std::map<std::string, std::vector<std::string>> granted;
  for (const auto& group : cuspira::config::core_groups()) {
    auto& commands = granted[std::string(group.name)];
    commands.assign(group.commands.begin(), group.commands.end());
    std::sort(commands.begin(), commands.end());
  }
  EXPECT_EQ(commands::core_group_commands(**app), granted);
}

}  // namespace
}  // namespace casement
