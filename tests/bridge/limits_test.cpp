// What a page can hand the bridge before any recursive work: nesting depth and size, on
// both transports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bridge/bounded_json.h"
#include "bridge/protocol.h"
#include "bridge/request.h"

namespace cuspira::bridge {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

struct DepthRow {
  const char* name;
  std::string text;
  bool parses;
  bool too_deep;
};

class BoundedJsonTest : public testing::TestWithParam<DepthRow> {};

TEST_P(BoundedJsonTest, ReadsWithoutRecursion) {
  const auto& row = GetParam();
  auto parsed = parse_bounded_json(row.text);
  ASSERT_EQ(parsed.ok(), row.parses);
  if (!parsed) return;
  EXPECT_EQ(parsed->too_deep, row.too_deep);
  // What was built can be copied and written out (both recurse) whatever came in.
  nlohmann::json copy = parsed->value;
  EXPECT_FALSE(copy.dump().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BoundedJsonTest,
    testing::Values(DepthRow{"Flat", R"({"a":[1,2,{"b":null}],"c":"x"})", true, false},
                    DepthRow{"AtTheLimit", nested(kMaxJsonDepth), true, false},
                    DepthRow{"OneOverTheLimit", nested(kMaxJsonDepth + 1), true, true},
                    DepthRow{"DeepArrays", nested(100000), true, true},
                    DepthRow{"ManyObjects",
                             [] {
                               std::string s;
                               for (int i = 0; i < 100000; ++i) s += "{\"a\":";
                               return s + "1" + std::string(100000, '}');
                             }(),
                             true, true},
                    DepthRow{"OpenOnly", std::string(100000, '['), false, false},
                    DepthRow{"NotJson", "{nope", false, false},
                    DepthRow{"Empty", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundedJson, KeepsWhatIsWithinTheLimitAndNullsTheRest) {
  auto parsed = parse_bounded_json(R"({"cmd":"x","payload":[[[1]]],"n":2})", 2);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->too_deep);
  EXPECT_EQ(parsed->value, nlohmann::json::parse(R"({"cmd":"x","payload":[null],"n":2})"));
}

std::string message(const std::string& payload, const std::string& key = "k") {
  return R"({"cmd":"plugin:event|emit","callback":1,"error":2,"options":{},"payload":)" + payload +
         R"(,")" + std::string(protocol::kInvokeKeyField) + R"(":")" + key + R"("})";
}

TEST(MessageLimits, ADeepPayloadLeavesTheAnswerToTheKeyCheck) {
  auto request = parse_message(message(nested(1000000)), "https://app.cuspira.com/");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->invoke_key, "k");
  EXPECT_EQ(request->body_error, too_deep_message());
  // Fields a request needs to be answered at all are still read.
  EXPECT_EQ(request->error_id, 2u);
}

// The depth limit counts from the message object (level 1), wherever the deep value sits:
// in the payload, in the options or in a field the bridge does not read.
struct MessageDepthRow {
  const char* name;
  std::string payload;
  std::string extra;  // more fields, each followed by a comma
  bool too_deep;
};

class MessageDepthTest : public testing::TestWithParam<MessageDepthRow> {};

TEST_P(MessageDepthTest, CountsFromTheMessageObject) {
  const auto& row = GetParam();
  const std::string text = R"({)" + row.extra + R"("cmd":"plugin:event|emit","callback":1,)" +
                           R"("error":2,"payload":)" + row.payload + R"(,")" +
                           std::string(protocol::kInvokeKeyField) + R"(":"k"})";
  auto request = parse_message(text, "https://app.cuspira.com/");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->body_error, row.too_deep ? too_deep_message() : "");
}

INSTANTIATE_TEST_SUITE_P(
    Depths, MessageDepthTest,
    testing::Values(
        MessageDepthRow{"PayloadAtTheLimit", nested(kMaxJsonDepth - 1), "", false},
        MessageDepthRow{"PayloadOneOver", nested(kMaxJsonDepth), "", true},
        MessageDepthRow{"UnreadFieldAtTheLimit", "{}", R"("x":)" + nested(kMaxJsonDepth - 1) + ",",
                        false},
        MessageDepthRow{"UnreadFieldOneOver", "{}", R"("x":)" + nested(kMaxJsonDepth) + ",", true},
        MessageDepthRow{"OptionsOneOver", "{}",
                        R"("options":{"headers":null,"y":)" + nested(kMaxJsonDepth - 1) + "},",
                        true},
        MessageDepthRow{"CmdGivenTwiceFirstTooDeep", "{}",
                        R"("cmd":)" + nested(kMaxJsonDepth) + ",", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageLimits, TooLargeIsNotReadAtAll) {
  const std::string text = message("\"" + std::string(kMaxRequestBytes, 'a') + "\"");
  auto request = parse_message(text, "https://app.cuspira.com/");
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error(), "the message is larger than 67108864 bytes");
}

HttpRequest scheme_request(std::string body, std::string type = "application/json") {
  HttpRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/plugin%3Aevent%7Cemit";
  r.headers = {{"Content-Type", std::move(type)},
               {std::string(protocol::kCallbackHeader), "1"},
               {std::string(protocol::kErrorHeader), "2"},
               {std::string(protocol::kInvokeKeyHeader), "k"},
               {"Origin", "https://app.cuspira.com"}};
  r.body = Bytes(body.begin(), body.end());
  return r;
}

// Rows build their request when they run: some bodies are tens of megabytes.
struct SchemeRow {
  const char* name;
  std::function<HttpRequest()> request;
  std::string body_error;
};

class SchemeLimitTest : public testing::TestWithParam<SchemeRow> {};

TEST_P(SchemeLimitTest, IsAnsweredAfterTheKeyCheck) {
  auto outcome = parse_scheme_request(GetParam().request());
  auto* request = std::get_if<InvokeRequest>(&outcome);
  ASSERT_NE(request, nullptr) << "answered before the key was checked";
  EXPECT_EQ(request->body_error, GetParam().body_error);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SchemeLimitTest,
    testing::Values(SchemeRow{"Shallow", [] { return scheme_request(R"({"event":"x"})"); }, ""},
                    SchemeRow{"AMillionDeep", [] { return scheme_request(nested(1000000)); },
                              too_deep_message()},
                    SchemeRow{"JustTooLarge",
                              [] { return scheme_request(std::string(kMaxRequestBytes + 1, '1')); },
                              "the request body is larger than 67108864 bytes"},
                    SchemeRow{"RawTooLarge",
                              [] {
                                return scheme_request(std::string(kMaxRequestBytes + 1, 'x'),
                                                      "application/octet-stream");
                              },
                              "the request body is larger than 67108864 bytes"},
                    SchemeRow{"RawAtTheLimit",
                              [] {
                                return scheme_request(std::string(kMaxRequestBytes, 'x'),
                                                      "application/octet-stream");
                              },
                              ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::bridge
