/*
 * Drives a whole Bridge through its two entrances, scheme requests that are answered with an
 * HttpResponse and text messages that are answered by scripts evaluated in the page. The executors
 * only queue their work, so the main queue is run before a test looks for a reply, and the sink
 * records scripts instead of evaluating them. Listeners and parked channel data stay in the bridge
 * between calls, which is why some tests follow up with an emit or a second request to see what
 * the first one left behind.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/protocol.h"
#include "fakes.h"

namespace cuspira::bridge {
namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kApp = "https://app.cuspira.com";

std::string text_of(const Bytes& body) { return std::string(body.begin(), body.end()); }

// Builds a request that passes the header and key checks unless a test spoils it. `extra` is
// appended after the fixed headers, so the callback header stays at index 1, where the
// missing-header test erases it.
HttpRequest scheme_request(std::string uri, std::string body, HeaderList extra = {},
                           std::string key = std::string(kKey)) {
  HttpRequest r{"POST",
                std::move(uri),
                {{"Content-Type", "application/json"},
                 {std::string(protocol::kCallbackHeader), "1"},
                 {std::string(protocol::kErrorHeader), "2"},
                 {std::string(protocol::kInvokeKeyHeader), std::move(key)},
                 {"Origin", std::string(kApp)}},
                Bytes(body.begin(), body.end())};
  r.headers.insert(r.headers.end(), extra.begin(), extra.end());
  return r;
}

// The bridge with the program's table, a recording sink and queued executors.
class BridgeTest : public testing::Test {
 protected:
  BridgeTest()
      : bridge_(RouterSettings{std::string(kKey),
                               &table_,
                               *url::parse(kApp),
                               {},
                               &diagnostics_,
                               "abcdefghij0123456789",
                               {}},
                BridgeServices{&sink_, main_.executor(), worker_.executor()}) {
    // The web view shows one of the web app's pages.
    bridge_.document_committed("main", "https://app.cuspira.com/x");
  }

  // Returns every answer the request produced, so an empty vector means it was never answered. The
  // main queue is drained before returning because the callback writes into the local vector; the
  // worker queue is not run here.
  std::vector<HttpResponse> scheme(const HttpRequest& request) {
    std::vector<HttpResponse> answers;
    bridge_.handle_scheme_request(request, {"main", "main"},
                                  [&](HttpResponse r) { answers.push_back(std::move(r)); });
    main_.run_all();
    return answers;
  }

  // These members must stay above `bridge_`, which is given pointers to the table, the stream and
  // the sink as well as both executors. Members are built in declaration order and destroyed in
  // reverse, so they outlive the bridge.
  config::Permissions table_ = config::Permissions::core_default();
  std::ostringstream diagnostics_;
  fakes::RecordingSink sink_;
  fakes::QueueExecutor main_;
  fakes::QueueExecutor worker_;
  Bridge bridge_;
};

// In the path %3A stands for ":" and %7C for "|", so the command is plugin:event|listen. The body
// of the answer is the bare event id, which the emit below must name again.
TEST_F(BridgeTest, SchemeListenAnswersTheEventIdAndRegistersInThePage) {
  auto answers = scheme(scheme_request("ipc://localhost/plugin%3Aevent%7Clisten",
                                       R"({"event":"deep-link://new-url",)"
                                       R"("target":{"kind":"Any"},"handler":5})"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(*find_header(answers[0].headers, protocol::kResponseHeader), "ok");
  const auto id = nlohmann::json::parse(text_of(answers[0].body)).get<std::uint32_t>();
  ASSERT_EQ(sink_.scripts_for("main").size(), 1u);
  EXPECT_EQ(bridge_.events().listener_count("main"), 1u);

  ASSERT_TRUE(bridge_.events().emit("deep-link://new-url", {"cuspira://a"}).ok());
  // Only the tail of the script is compared: the list of listener ids must hold the new id and
  // nothing else.
  EXPECT_TRUE(sink_.scripts_for("main").back().ends_with("[" + std::to_string(id) + "]) })()"));
}

// Two kinds of failure are kept apart. A request without its callback header gets a 500 with plain
// text, while one with a wrong key gets no answer at all and shows up only in the diagnostics.
TEST_F(BridgeTest, SchemeFailuresAnswerAtOnceAndWrongKeysNever) {
  auto bad = scheme_request("ipc://localhost/plugin%3Aevent%7Clisten", "{}");
  bad.headers.erase(bad.headers.begin() + 1);  // the callback header
  auto answers = scheme(bad);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 500);
  EXPECT_EQ(text_of(answers[0].body), "missing Casement-Callback header");

  answers = scheme(scheme_request("ipc://localhost/plugin%3Aevent%7Cemit", R"({"event":"e"})", {},
                                  "wrong-key-0123456789"));
  EXPECT_TRUE(answers.empty());
  EXPECT_NE(diagnostics_.str().find("wrong-key-0123456789"), std::string::npos);
}

// A command refused by the permission table still has status 200; the response header is what
// marks it as an error. The body is a JSON string, hence the quotes inside the expected text.
TEST_F(BridgeTest, SchemeRefusalIsAnErrorAnswer) {
  auto answers = scheme(scheme_request("ipc://localhost/plugin%3Awebview%7Cprint", "{}"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(*find_header(answers[0].headers, protocol::kResponseHeader), "error");
  EXPECT_EQ(text_of(answers[0].body), R"("Command plugin:webview|print not allowed by ACL")");
}

TEST_F(BridgeTest, LargeChannelMessageIsFetchedOverTheSchemeOnce) {
  {
    // The channel is tied to the document now shown in "main", the same one the fetches below come
    // from. At 4096 bytes the raw payload is over the 1024-byte inline limit, so it is parked and
    // the page only gets a script that fetches it.
    Channel channel = bridge_.open_channel(9, bridge_.documents().current("main"));
    channel.send_raw(Bytes(4096, 0x5A));
  }
  // The data id travels in the fetch script the channel evaluated (before its end marker).
  const HeaderList header = {{std::string(protocol::kChannelIdHeader),
                              fakes::data_id_in(sink_.scripts_for("main").front())}};
  auto answers = scheme(
      scheme_request("ipc://localhost/plugin%3A__CASEMENT_CHANNEL__%7Cfetch", "null", header));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(*find_header(answers[0].headers, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(answers[0].body, Bytes(4096, 0x5A));
  // The first fetch took the payload out of the cache, so the same id now finds nothing.
  answers = scheme(
      scheme_request("ipc://localhost/plugin%3A__CASEMENT_CHANNEL__%7Cfetch", "null", header));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text_of(answers[0].body), R"("data not found")");
}

// The space in "a b" makes the event name invalid, so the reply must go to the error callback, 4,
// and not to the success callback, 3.
TEST_F(BridgeTest, MessageTransportAnswersWithRunCallback) {
  const std::string text = R"({"cmd":"plugin:event|emit","callback":3,"error":4,)"
                           R"("payload":{"event":"a b"},"options":{},)"
                           R"("__CASEMENT_INVOKE_KEY__":")" +
                           std::string(kKey) + R"("})";
  bridge_.handle_message(text, {"main", "main"});
  main_.run_all();
  ASSERT_EQ(sink_.scripts_for("main").size(), 1u);
  EXPECT_EQ(sink_.scripts_for("main")[0],
            "window.__CASEMENT_INTERNALS__.runCallback(4, \"Event name must include only "
            "alphanumeric characters, `-`, `/`, `:` and `_`.\")");
}

// Text that does not parse yields no callback ids to answer to, so the console is the only place
// left to report it.
TEST_F(BridgeTest, UnreadableMessageGoesToTheConsoleOnly) {
  bridge_.handle_message("{not json", {"main", "main"});
  main_.run_all();
  EXPECT_EQ(sink_.scripts_for("main"),
            std::vector<std::string>{R"(console.error("message is not valid JSON"))"});
}

// The replacement emit would answer 0 to any payload. Sending the invalid name "x y" tells the two
// apart: an error can only come from the bridge's own emit, still in place.
TEST_F(BridgeTest, BridgeGroupsCannotBeReplaced) {
  CommandTable replacement;
  replacement.add("emit", [](const Call&) { return InvokeReply::json(0); });
  bridge_.register_group("event", std::move(replacement));
  auto answers =
      scheme(scheme_request("ipc://localhost/plugin%3Aevent%7Cemit", R"({"event":"x y"})"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(*find_header(answers[0].headers, protocol::kResponseHeader), "error");
}

}  // namespace
}  // namespace cuspira::bridge
