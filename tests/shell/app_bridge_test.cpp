// The application's bridge host without any toolkit: calls reaching components and the
// application's own commands, requests dropped for their key kept unanswered with their
// web view, the page-script order, and answers that take at most one hop to the main
// loop. The main loop and the engine's request handles are the test's own stand-ins.
#include "shell/app_bridge.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/protocol.h"
#include "bridge/request.h"
#include "fakes.h"

namespace casement {
namespace {

namespace bridge = cuspira::bridge;
namespace protocol = cuspira::bridge::protocol;

constexpr const char* kKey = "host-test-key-0001";
constexpr const char* kApp = "http://app.cuspira.localhost";

// Stands in for the engine's end of one scheme request: records the answer, and whether
// it was let go without one.
struct EngineLog {
  std::vector<cuspira::HttpResponse> answers;
  int dropped = 0;
};

class FakeEngineRequest final : public UriSchemeResponder {
 public:
  explicit FakeEngineRequest(EngineLog& log) : log_(log) {}
  ~FakeEngineRequest() override {
    if (!answered_) ++log_.dropped;
  }
  void respond(cuspira::HttpResponse response) override {
    if (answered_) return;
    answered_ = true;
    log_.answers.push_back(std::move(response));
  }

 private:
  EngineLog& log_;
  bool answered_ = false;
};

// What a test component does with the calls it gets.
enum class Claim { kHandled, kNotHandled, kAnswersLater };

struct Harness {
  bridge::fakes::QueueExecutor main_loop;
  bool on_main = true;
  std::vector<std::pair<std::string, std::string>> evaluated;  // web view, script
  std::vector<std::string> component_commands;
  std::optional<bridge::Responder> later;  // a call a component answers later
  std::unique_ptr<AppBridge> host;

  explicit Harness(Claim claim) {
    AppBridgeSettings settings(*cuspira::url::parse(std::string(kApp) + "/"));
    settings.invoke_key = kKey;
    settings.component_scripts.push_back(
        [] { return std::optional<std::string>("/* component */"); });
    settings.component_scripts.push_back({});
    AppBridgeServices services;
    services.post_to_main = main_loop.executor();
    services.run_on_worker = [](std::function<void()> fn) { fn(); };
    services.on_main_thread = [this] { return on_main; };
    services.evaluate = [this](const std::string& webview, std::string_view script) {
      evaluated.emplace_back(webview, std::string(script));
    };
    auto created = AppBridge::create(std::move(settings), std::move(services));
    EXPECT_TRUE(created) << created.error();
    host = std::move(created).value();
    // A component registered under a name the core permissions grant, so calls reach it.
    bridge::CommandTable component;
    if (claim != Claim::kNotHandled) {
      for (const char* name : {"version", "name"}) {
        component.add(name, [this, claim](const bridge::Call& call) {
          component_commands.push_back(call.command);
          if (claim == Claim::kAnswersLater) {
            later = call.responder;
            return bridge::InvokeReply::later();
          }
          return bridge::InvokeReply::json(nullptr);
        });
      }
    }
    host->bridge().register_group("app", std::move(component));
    host->bridge().register_group("silent", {});
    bridge::CommandTable app_commands;
    app_commands.add("ping", [](const bridge::Call& call) {
      return bridge::InvokeReply::json(call.origin.is_local() ? call.request.origin.href()
                                                              : std::string_view(call.origin.url));
    });
    host->bridge().set_app_commands(std::move(app_commands));
  }

  // Builds the window "main" through the host and keeps its handlers.
  std::vector<bridge::PageScript> connect(std::vector<std::string> init_scripts = {}) {
    WindowDescription description("main", *cuspira::url::parse(std::string(kApp) + "/"));
    description.init_scripts = std::move(init_scripts);
    auto scripts = host->connect(description);
    for (auto& [scheme, handler] : description.uri_schemes) schemes.emplace(scheme, handler);
    for (auto& [name, handler] : description.message_handlers) messages.emplace(name, handler);
    host->document_committed("main", std::string(kApp) + "/");
    return scripts;
  }

  // Sends one request over the bridge's scheme as the engine would.
  void send(const std::string& command, const std::string& key, EngineLog& log) {
    cuspira::HttpRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/" + command;
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", kApp},
                       {std::string(protocol::kCallbackHeader), "1"},
                       {std::string(protocol::kErrorHeader), "2"},
                       {std::string(protocol::kInvokeKeyHeader), key}};
    request.body = {'{', '}'};
    schemes.at(std::string(protocol::kIpcScheme))(std::move(request),
                                                  std::make_shared<FakeEngineRequest>(log));
  }

  std::map<std::string, UriSchemeHandler> schemes;
  std::map<std::string, ScriptMessageHandler> messages;
};

std::pair<std::string, std::string> status_and_body(const cuspira::HttpResponse& response) {
  const std::string* status = cuspira::find_header(response.headers, protocol::kResponseHeader);
  return {status ? *status : "", std::string(response.body.begin(), response.body.end())};
}

struct DispatchRow {
  const char* name;
  Claim claim;
  const char* command;
  std::pair<std::string, std::string> expected;
  std::vector<std::string> reached;  // what the component was asked
};

void PrintTo(const DispatchRow& row, std::ostream* os) { *os << row.name; }

class HostDispatch : public testing::TestWithParam<DispatchRow> {};

TEST_P(HostDispatch, CallsReachTheirComponentOrTheApplication) {
  const DispatchRow& row = GetParam();
  EngineLog log;
  Harness h(row.claim);
  h.connect();
  h.send(row.command, kKey, log);
  if (h.later) h.later->respond(bridge::InvokeReply::json("later"));
  ASSERT_EQ(log.answers.size(), 1u);
  EXPECT_EQ(status_and_body(log.answers[0]), row.expected);
  EXPECT_EQ(h.component_commands, row.reached);
  EXPECT_EQ(log.dropped, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HostDispatch,
    testing::Values(DispatchRow{"component_handles",
                                Claim::kHandled,
                                "plugin%3Aapp%7Cversion",
                                {"ok", "null"},
                                {"version"}},
                    DispatchRow{"component_does_not_serve_it",
                                Claim::kNotHandled,
                                "plugin%3Aapp%7Cversion",
                                {"error", "\"Command version not found\""},
                                {}},
                    DispatchRow{"component_answers_later",
                                Claim::kAnswersLater,
                                "plugin%3Aapp%7Cname",
                                {"ok", "\"later\""},
                                {"name"}},
                    DispatchRow{"command_not_granted",
                                Claim::kHandled,
                                "plugin%3Aapp%7Cnope",
                                {"error", "\"Command plugin:app|nope not allowed by ACL\""},
                                {}},
                    DispatchRow{"app_command",
                                Claim::kHandled,
                                "ping",
                                {"ok", "\"http://app.cuspira.localhost/\""},
                                {}},
                    DispatchRow{"app_command_unknown",
                                Claim::kHandled,
                                "nope",
                                {"error", "\"Command nope not found\""},
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppBridgeHost, AComponentWithoutCommandsServesNothing) {
  EngineLog log;
  Harness h(Claim::kHandled);
  h.connect();
  // Registered, so the name is known; refused by the permissions like every component
  // the core set does not name.
  h.send("plugin%3Asilent%7Cx", kKey, log);
  ASSERT_EQ(log.answers.size(), 1u);
  EXPECT_EQ(status_and_body(log.answers[0]).first, "error");
}

TEST(AppBridgeHost, WrongKeyRequestsWaitUnansweredUntilTheirDocumentGoes) {
  EngineLog log;
  Harness h(Claim::kHandled);
  h.connect();
  for (std::size_t i = 0; i < bridge::ParkedRequests::kPerWebview; ++i) {
    h.send("plugin%3Aapp%7Cversion", "not-the-key", log);
  }
  EXPECT_TRUE(log.answers.empty());
  EXPECT_EQ(log.dropped, 0);
  EXPECT_EQ(h.host->bridge().parked().count("main"), bridge::ParkedRequests::kPerWebview);
  // Past the cap the oldest is let go (which fails it), never answered.
  h.send("plugin%3Aapp%7Cversion", "not-the-key", log);
  EXPECT_EQ(log.dropped, 1);
  EXPECT_EQ(h.host->bridge().parked().count("main"), bridge::ParkedRequests::kPerWebview);
  // A new document releases the rest.
  h.host->document_committed("main", std::string(kApp) + "/next");
  EXPECT_EQ(log.dropped, 1 + static_cast<int>(bridge::ParkedRequests::kPerWebview));
  EXPECT_EQ(h.host->bridge().parked().count("main"), 0u);
  EXPECT_TRUE(log.answers.empty());
  EXPECT_TRUE(h.component_commands.empty());
  EXPECT_EQ(h.main_loop.pending(), 0u);
}

TEST(AppBridgeHost, ParkedRequestsGoWithTheirWebview) {
  EngineLog log;
  Harness h(Claim::kHandled);
  h.connect();
  h.send("plugin%3Aapp%7Cversion", "not-the-key", log);
  h.host->forget_webview("main");
  EXPECT_EQ(log.dropped, 1);
  EXPECT_TRUE(log.answers.empty());
}

TEST(AppBridgeHost, AnAnswerTakesAtMostOneHop) {
  EngineLog on_main, off_main;
  Harness h(Claim::kAnswersLater);
  h.connect();
  h.send("plugin%3Aapp%7Cname", kKey, on_main);
  h.later->respond(bridge::InvokeReply::json(1));
  EXPECT_EQ(on_main.answers.size(), 1u);  // answered on the main thread: no hop at all
  EXPECT_EQ(h.main_loop.pending(), 0u);

  h.send("plugin%3Aapp%7Cname", kKey, off_main);
  h.on_main = false;  // the answer comes from another thread
  h.later->respond(bridge::InvokeReply::json(2));
  EXPECT_TRUE(off_main.answers.empty());
  h.on_main = true;
  EXPECT_EQ(h.main_loop.run_all(), 1);
  ASSERT_EQ(off_main.answers.size(), 1u);
  EXPECT_EQ(status_and_body(off_main.answers[0]),
            std::make_pair(std::string("ok"), std::string("2")));
}

TEST(AppBridgeHost, ScriptsGoInOrderAndOnlyToTheDocumentTheyWereMeantFor) {
  Harness h(Claim::kHandled);
  auto scripts = h.connect({"/* program */"});
  ASSERT_GE(scripts.size(), 3u);
  EXPECT_EQ(scripts[scripts.size() - 2].source, "/* component */");
  EXPECT_EQ(scripts.back().source, "/* program */");
  EXPECT_TRUE(scripts.back().url_patterns.empty());
  // Everything before the component's script is the bridge's own, in its order.
  auto bridge_scripts = h.host->bridge().page_scripts("main", "main");
  ASSERT_EQ(bridge_scripts.size(), scripts.size() - 2);
  for (std::size_t i = 0; i < bridge_scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].source, bridge_scripts[i].source);
    EXPECT_EQ(scripts[i].url_patterns, bridge_scripts[i].url_patterns);
  }
  EXPECT_EQ(h.schemes.count(std::string(protocol::kIpcScheme)), 1u);
  EXPECT_EQ(h.messages.count(std::string(protocol::kMessageHandler)), 1u);

  // Scripts sent on the main thread for the current document run at once.
  const bridge::DocumentRef document = h.host->bridge().documents().current("main");
  { auto channel = h.host->bridge().open_channel(7, document); }
  EXPECT_EQ(h.evaluated.size(), 1u);
  EXPECT_EQ(h.main_loop.pending(), 0u);
  // Sent from another thread, then a navigation before the loop runs them: the new
  // document never sees them.
  h.evaluated.clear();
  h.on_main = false;
  {
    auto channel = h.host->bridge().open_channel(8, document);
    channel.send(nlohmann::json(1));
  }
  h.on_main = true;
  h.host->document_committed("main", std::string(kApp) + "/next");
  EXPECT_EQ(h.main_loop.run_all(), 2);
  EXPECT_TRUE(h.evaluated.empty());
}

TEST(AppBridgeHost, MessagesAreAnsweredInTheSendingDocument) {
  Harness h(Claim::kHandled);
  h.connect();
  const nlohmann::json message = {{"cmd", "plugin:app|version"},
                                  {"callback", 5},
                                  {"error", 6},
                                  {"payload", nlohmann::json::object()},
                                  {"options", nullptr},
                                  {std::string(protocol::kInvokeKeyField), kKey}};
  h.messages.at(std::string(protocol::kMessageHandler))(message.dump(), "");
  ASSERT_EQ(h.evaluated.size(), 1u);
  EXPECT_EQ(h.evaluated[0].first, "main");
  // The script checks the document it runs in: the engine may show another one by the
  // time it arrives.
  EXPECT_EQ(h.evaluated[0].second,
            "if (window.location.origin === \"" + std::string(kApp) +
                "\") {\nwindow.__CASEMENT_INTERNALS__.runCallback(5, null)\n}");
  EXPECT_EQ(h.main_loop.pending(), 0u);
}

// Whatever document a script is meant for, it runs only in a document of that document's
// origin; the origin is written as a string literal, whatever the address held.
TEST(AppBridgeHost, ScriptsCheckTheOriginOfTheDocumentTheyRunIn) {
  struct Row {
    const char* name;
    std::string committed;
    std::string origin;
  };
  const std::string quoted = "http://a\"-alert(1)-\".example/";
  auto quoted_url = cuspira::url::parse(quoted);
  const Row rows[] = {
      {"web app", std::string(kApp) + "/home?x=1#y", kApp},
      {"other port of the same host", "http://app.cuspira.localhost:8080/",
       "http://app.cuspira.localhost:8080"},
      {"opaque origin", "data:text/html,<p>\"</p>", "null"},
      {"quotes in the host stay inside the literal", quoted,
       quoted_url ? quoted_url->origin() : std::string("null")},
  };
  constexpr std::string_view kOpen = "if (window.location.origin === ";
  constexpr std::string_view kClose = ") {\n";
  for (const Row& row : rows) {
    Harness h(Claim::kHandled);
    h.connect();
    h.host->document_committed("main", row.committed);
    const bridge::DocumentRef document = h.host->bridge().documents().current("main");
    { auto channel = h.host->bridge().open_channel(7, document); }
    ASSERT_EQ(h.evaluated.size(), 1u) << row.name;
    const std::string& script = h.evaluated[0].second;
    ASSERT_TRUE(script.starts_with(kOpen)) << row.name << ": " << script;
    const std::size_t close = script.find(kClose);
    ASSERT_NE(close, std::string::npos) << row.name;
    const std::string literal = script.substr(kOpen.size(), close - kOpen.size());
    EXPECT_EQ(nlohmann::json::parse(literal), row.origin) << row.name << ": " << literal;
    EXPECT_EQ(literal.find('\n'), std::string::npos) << row.name;
    EXPECT_TRUE(script.ends_with("\n}")) << row.name;
  }
}

TEST(AppBridgeHost, OnlyTheBridgeSchemeHasAnAnswerWithoutWebview) {
  auto answer = AppBridge::answer_without_webview(protocol::kIpcScheme);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_FALSE(AppBridge::answer_without_webview("other"));
}

}  // namespace
}  // namespace casement
