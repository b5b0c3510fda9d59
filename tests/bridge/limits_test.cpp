// What a page can hand the bridge before any recursive work: nesting depth, size and the
// number of values, on both transports; and the key read before anything is built.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bounded_json.h"
#include "bridge/protocol.h"
#include "bridge/request.h"

namespace cuspira::bridge {
namespace {

// Gives depth opening marks and then as many closing ones: nested(3) is `[[[]]]`, three levels
// deep. A depth of 0 gives an empty text, which is not JSON.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

struct DepthRow {
  const char* name;
  std::string text;
  bool parses;
  // Separate from parses: a text that is too deep but well formed still parses, with this flag
  // set. It is not looked at when parses is false.
  bool too_deep;
};

class BoundedJsonTest : public testing::TestWithParam<DepthRow> {};

TEST_P(BoundedJsonTest, ReadsWithoutRecursion) {
  const auto& row = GetParam();
  auto parsed = parse_bounded_json(row.text);
  ASSERT_EQ(parsed.ok(), row.parses);
  // A refused text has no value to look at, so the test ends here for those rows.
  if (!parsed) return;
  EXPECT_EQ(parsed->too_deep, row.too_deep);
  // What was built can be copied and written out (both recurse) whatever came in.
  nlohmann::json copy = parsed->value;
  EXPECT_FALSE(copy.dump().empty());
}

// AtTheLimit and OneOverTheLimit pin the limit as inclusive. OpenOnly is far too deep as well, but
// it is never closed, so it counts as invalid JSON and not as too deep.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BoundedJsonTest,
    testing::Values(DepthRow{"Flat", R"({"a":[1,2,{"b":null}],"c":"x"})", true, false},
                    DepthRow{"AtTheLimit", nested(kMaxJsonDepth), true, false},
                    DepthRow{"OneOverTheLimit", nested(kMaxJsonDepth + 1), true, true},
                    DepthRow{"DeepArrays", nested(100000), true, true},
                    DepthRow{"ManyObjects",
                             [] {
                               // Nests objects instead of arrays: 100000 times `{"a":`, then a 1,
                               // then the closing braces.
                               std::string s;
                               for (int i = 0; i < 100000; ++i) s += "{\"a\":";
                               return s + "1" + std::string(100000, '}');
                             }(),
                             true, true},
                    DepthRow{"OpenOnly", std::string(100000, '['), false, false},
                    DepthRow{"NotJson", "{nope", false, false},
                    DepthRow{"Empty", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With a limit of 2 the outer object is level 1 and the payload array level 2, so the array inside
// it, at level 3, is replaced by null and the payload becomes `[null]`. The member after it is
// still read, so going too deep does not stop the parse.
TEST(BoundedJson, KeepsWhatIsWithinTheLimitAndNullsTheRest) {
  auto parsed = parse_bounded_json(R"({"cmd":"x","payload":[[[1]]],"n":2})", 2);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->too_deep);
  EXPECT_EQ(parsed->value, nlohmann::json::parse(R"({"cmd":"x","payload":[null],"n":2})"));
}

// Builds a message around a payload that is pasted in as JSON text, so a string payload needs its
// own quotes. The key comes last on purpose: a reader has to get past the whole payload before it
// learns the key.
std::string message(const std::string& payload, const std::string& key = "k") {
  return R"({"cmd":"plugin:event|emit","callback":1,"error":2,"options":{},"payload":)" + payload +
         R"(,")" + std::string(protocol::kInvokeKeyField) + R"(":")" + key + R"("})";
}

// A payload that is too deep does not make the message fail. The request comes back with its key
// and reply ids, and the complaint waits in body_error, so the caller can check the key before it
// says anything about the body.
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
  // Placed ahead of the other fields, which lets a row put in an earlier duplicate of one of them.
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

// The message object itself takes one level, so a value of kMaxJsonDepth - 1 levels just fits and
// one of kMaxJsonDepth is over. In OptionsOneOver the options object takes a second level, so even
// kMaxJsonDepth - 1 levels inside it end one past the limit. CmdGivenTwiceFirstTooDeep shows that
// a deep value still counts when a later field of the same name replaces it.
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
  // The payload alone has as many bytes as the limit allows, so its quotes and the other fields
  // push the message over.
  const std::string text = message("\"" + std::string(kMaxRequestBytes, 'a') + "\"");
  auto request = parse_message(text, "https://app.cuspira.com/");
  // Unlike a message that is too deep, this one gives no request at all, so there are no reply ids
  // and no key to check.
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error(), "the message is larger than 67108864 bytes");
}

// Builds a request for the other transport, where the command is in the URI and the reply ids and
// key are in headers, so the body holds nothing but the payload. In the path `%3A` is a colon and
// `%7C` a bar, which makes the command plugin:event|emit.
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
  // The outcome is either a request or a finished answer. A body over a limit must come back as a
  // request with body_error set, because a finished answer would reply to a caller whose key
  // nobody has looked at.
  auto* request = std::get_if<InvokeRequest>(&outcome);
  ASSERT_NE(request, nullptr) << "answered before the key was checked";
  EXPECT_EQ(request->body_error, GetParam().body_error);
}

// RawAtTheLimit and RawTooLarge differ by one byte and pin the size limit as inclusive. JSON and
// raw bodies share the same limit and the same message.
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

// ---- The first pass: grammar, counts, members, with nothing built ----------------------

struct ScanRow {
  const char* name;
  std::string text;
  bool valid;
  // Counts containers and scalars alike, but not member names. `{"a":[1,2,{"b":null}],"c":"x"}`
  // holds 7: the outer object, the array, 1, 2, the inner object, null and "x".
  std::size_t values;
  // Containers open at once at the deepest point, so a lone number has depth 0. An empty container
  // counts as a level too: `[{},[],{"a":{}}]` is 3 deep.
  std::size_t max_depth;
};

class ScanTest : public testing::TestWithParam<ScanRow> {};

// The scan takes a text for JSON exactly when the parser does, and counts what it holds.
TEST_P(ScanTest, AgreesWithTheParser) {
  const auto& row = GetParam();
  const JsonScan scan = scan_json(row.text);
  // Checks the row against the JSON library as well as the scan. If the two disagreed, a text
  // could pass the scan and then fail to build, or be refused although it would parse.
  EXPECT_EQ(scan.valid, nlohmann::json::accept(row.text)) << "the parser disagrees";
  EXPECT_EQ(scan.valid, row.valid);
  // The counts of an invalid text mean nothing, so the zeros in those rows are not compared.
  if (!row.valid) return;
  EXPECT_EQ(scan.values, row.values);
  EXPECT_EQ(scan.max_depth, row.max_depth);
}

// A number is refused when it is too large for a double, however it is written: 308 nines fit and
// 400 do not, while 1e-400 merely rounds to zero and is accepted. A NUL byte ends the text, so
// whatever follows it in NulEndsTheText is ignored, but it cannot stand in for a value. The rows
// with a NUL pass their length, since a string built from the bare literal would stop at that
// byte. Surrogate escapes must come as a high and low pair.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScanTest,
    testing::Values(
        ScanRow{"Object", R"({"a":[1,2,{"b":null}],"c":"x"})", true, 7, 3},
        ScanRow{"Scalars", R"([true,false,null,-0,0.5,1e3,-2E-2,"",""])", true, 10, 1},
        ScanRow{"LoneNumber", " 42 ", true, 1, 0},
        ScanRow{"EmptyContainers", R"([{},[],{"a":{}}])", true, 5, 3},
        ScanRow{"ByteOrderMark", "\xEF\xBB\xBF[1]", true, 2, 1},
        ScanRow{"Escapes", R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00"])", true, 2, 1},
        ScanRow{"Utf8", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]", true, 2, 1},
        ScanRow{"Empty", "", false, 0, 0}, ScanRow{"OnlySpace", "  ", false, 0, 0},
        ScanRow{"TwoValues", "1 2", false, 0, 0}, ScanRow{"TrailingComma", "[1,]", false, 0, 0},
        ScanRow{"MissingColon", R"({"a" 1})", false, 0, 0},
        ScanRow{"NameNotString", "{a:1}", false, 0, 0}, ScanRow{"CrossedClose", "[}", false, 0, 0},
        ScanRow{"Unclosed", "[[1]", false, 0, 0}, ScanRow{"LeadingZero", "[01]", false, 0, 0},
        ScanRow{"BareMinus", "[-]", false, 0, 0}, ScanRow{"DotWithoutDigits", "[1.]", false, 0, 0},
        ScanRow{"ExponentWithoutDigits", "[1e+]", false, 0, 0},
        ScanRow{"LiteralCut", "[tru]", false, 0, 0},
        ScanRow{"LiteralTooLong", "[nulll]", false, 0, 0},
        ScanRow{"ControlInString", "[\"a\x01\"]", false, 0, 0},
        ScanRow{"BadEscape", R"(["\x"])", false, 0, 0},
        ScanRow{"ShortUnicodeEscape", R"(["\u12"])", false, 0, 0},
        ScanRow{"LoneHighSurrogate", R"(["\ud83d"])", false, 0, 0},
        ScanRow{"LoneLowSurrogate", R"(["\ude00"])", false, 0, 0},
        ScanRow{"HighThenNotLow", R"(["\ud83d\u0041"])", false, 0, 0},
        ScanRow{"OverlongUtf8", "[\"\xC0\xAF\"]", false, 0, 0},
        ScanRow{"Utf8Surrogate", "[\"\xED\xA0\x80\"]", false, 0, 0},
        ScanRow{"Utf8PastTheEnd", "[\"\xF4\x90\x80\x80\"]", false, 0, 0},
        ScanRow{"Utf8Cut", "[\"\xE2\x82\"]", false, 0, 0},
        ScanRow{"HighByteOutsideString", "[\xC3\xA9]", false, 0, 0},
        ScanRow{"HalfByteOrderMark", "\xEF\xBB[1]", false, 0, 0},
        ScanRow{"LargestDouble", "[1.7976931348623157e308,-1e308,1e-400,0.0e999999]", true, 5, 1},
        ScanRow{"LongIntegerIsADouble", "[" + std::string(308, '9') + "]", true, 2, 1},
        ScanRow{"PastTheLargestDouble", "[1e309]", false, 0, 0},
        ScanRow{"LongIntegerPastTheLargestDouble", "[" + std::string(400, '9') + "]", false, 0, 0},
        ScanRow{"Comment", "[1 /* no */]", false, 0, 0},
        ScanRow{"NulEndsTheText", std::string("[1] \0{nope", 10), true, 2, 1},
        ScanRow{"NulInsteadOfAValue", std::string("[1,\0]", 5), false, 0, 0},
        ScanRow{"OpenOnly", std::string(100000, '['), false, 0, 0},
        ScanRow{"AMillionDeep", nested(1000000), true, 1000000, 1000000}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects the members of the outermost object.
struct Members final : JsonMemberSink {
  std::vector<JsonMember> seen;
  void member(const JsonMember& m) override { seen.push_back(m); }
};

TEST(Scan, HandsOverOnlyTheOutermostMembersAsTheyStand) {
  Members members;
  const JsonScan scan =
      scan_json(R"({"a":"x\"y","b\u0062":-12.5e1,"c":{"d":"no"},"e":[true],"f":null})", &members);
  ASSERT_TRUE(scan.valid);
  EXPECT_TRUE(scan.is_object);
  using Kind = JsonMember::Kind;
  // Has to be fatal, since the lines below index into the vector.
  ASSERT_EQ(members.seen.size(), 5u);
  EXPECT_EQ(members.seen[0].name, "a");
  EXPECT_EQ(members.seen[0].kind, Kind::kString);
  EXPECT_EQ(members.seen[0].text, R"(x\"y)");
  EXPECT_TRUE(members.seen[0].text_escaped);
  EXPECT_EQ(members.seen[1].name, R"(b\u0062)");
  EXPECT_TRUE(members.seen[1].name_escaped);
  EXPECT_EQ(members.seen[1].kind, Kind::kNumber);
  EXPECT_EQ(members.seen[1].text, "-12.5e1");
  EXPECT_EQ(members.seen[2].kind, Kind::kObject);
  EXPECT_EQ(members.seen[3].kind, Kind::kArray);
  EXPECT_EQ(members.seen[4].kind, Kind::kNull);
  // An array at the top has no members.
  Members none;
  // The object inside the array has a member, but it is not the outermost value, so nothing is
  // handed over.
  EXPECT_TRUE(scan_json(R"([{"a":1}])", &none).valid);
  EXPECT_TRUE(none.seen.empty());
}

struct DecodeRow {
  const char* name;
  std::string text;  // a JSON string with its quotes
};

class DecodeTest : public testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeTest, GivesWhatTheParserGives) {
  const std::string& quoted = GetParam().text;
  // Starts out filled so that the test also shows decoding replaces the old content instead of
  // adding to it; the Empty row would otherwise prove little.
  std::string out = "left over";
  // The decoder takes the text between the quotes, as the scan hands it over, so the first and
  // last characters are cut off here.
  decode_json_string(std::string_view(quoted).substr(1, quoted.size() - 2), out);
  EXPECT_EQ(out, nlohmann::json::parse(quoted).get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Strings, DecodeTest,
                         testing::Values(DecodeRow{"Plain", R"("abc")"},
                                         DecodeRow{"Empty", R"("")"},
                                         DecodeRow{"Short", R"("\"\\\/\b\f\n\r\t")"},
                                         DecodeRow{"Unicode", R"("\u0041\u00E9\u20ac\u0000")"},
                                         DecodeRow{"Pair", R"("x\uD83D\uDE00y")"},
                                         DecodeRow{"RawUtf8", "\"\xC3\xA9\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The key before the work --------------------------------------------------------

constexpr std::string_view kPage = "https://app.cuspira.com/";

// A gate that knows one key and notes every key it was asked about.
struct Gate {
  // Kept in order and with repeats, so a test can tell that the gate was asked exactly once.
  std::vector<std::string> asked;
  KeyGate gate() {
    // The returned function points back at this object, so the Gate has to outlive the parse it is
    // passed to.
    return [this](std::string_view key) {
      asked.emplace_back(key);
      return key == "good";
    };
  }
};

// A text with many values but hardly any depth or size: many_zeros(3) is `[0,0,0]`, 7 bytes, which
// is the 2 * count + 1 reserved. The array counts as a value too, so the text holds count + 1 of
// them.
std::string many_zeros(std::size_t count) {
  std::string out = "[";
  out.reserve(2 * count + 1);
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "0" : ",0";
  return out + "]";
}

struct KeyFirstRow {
  const char* name;
  // Called when the row runs, since some of these texts are around 16 million bytes and would
  // otherwise all be built and held as parameters.
  std::function<std::string()> text;
  // The error, or empty for a request.
  std::string error;
  // For a request: the key the gate was asked about (none when not asked), the payload
  // the request holds, its command and its body error.
  std::optional<std::string> asked;
  nlohmann::json payload;
  std::string command;
  std::string body_error;
};

class KeyFirstTest : public testing::TestWithParam<KeyFirstRow> {};

TEST_P(KeyFirstTest, ReadsTheKeyBeforeBuildingAnything) {
  const auto& row = GetParam();
  Gate gate;
  auto request = parse_message(row.text(), kPage, gate.gate());
  if (!row.error.empty()) {
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error(), row.error);
    // Rows that expect an error stop here, so what the gate was asked is not compared for them.
    return;
  }
  ASSERT_TRUE(request.ok()) << request.error();
  if (row.asked) {
    // Comparing the whole list shows that the gate was asked one time and with the decoded key.
    EXPECT_EQ(gate.asked, std::vector<std::string>{*row.asked});
  } else {
    EXPECT_TRUE(gate.asked.empty());
  }
  // The body must hold the JSON alternative even if nothing was built, in which case it is null; a
  // raw body would make this pointer null.
  EXPECT_EQ(*std::get_if<nlohmann::json>(&request->body), row.payload);
  EXPECT_EQ(request->command, row.command);
  EXPECT_EQ(request->body_error, row.body_error);
  // The reply ids are read whether or not the key is known, because a refusal has to be sent back
  // through them.
  EXPECT_EQ(request->success_id, 1u);
  EXPECT_EQ(request->error_id, 2u);
}

// A std::string, so that the rows can join it to literals with `+`.
const std::string kField(protocol::kInvokeKeyField);

// An unknown key gives a null payload, an empty command and no body error. Even when the message
// is too deep or holds too many values, its sender is not told so; the same faults under the known
// key do fill body_error. Faults in the message's own fields, such as a missing `cmd` or a bad
// callback id, are errors in either case.
INSTANTIATE_TEST_SUITE_P(
    Messages, KeyFirstTest,
    testing::Values(
        KeyFirstRow{"KnownKeyIsReadWhole", [] { return message("[1,{\"a\":2}]", "good"); }, "",
                    "good", nlohmann::json::parse(R"([1,{"a":2}])"), "plugin:event|emit", ""},
        KeyFirstRow{"UnknownKeyBuildsNoPayload", [] { return message("[1,{\"a\":2}]", "bad"); }, "",
                    "bad", nullptr, "", ""},
        KeyFirstRow{"UnknownKeyOverTheValueLimitIsDroppedUnbuilt",
                    [] { return message(many_zeros(kMaxJsonValues + 1), "bad"); }, "", "bad",
                    nullptr, "", ""},
        KeyFirstRow{"UnknownKeyTooDeepIsDroppedUnbuilt",
                    [] { return message(nested(1000000), "bad"); }, "", "bad", nullptr, "", ""},
        KeyFirstRow{"KeyAfterALargePayload",
                    [] {
                      // The key follows 100001 values, so the reader must pass over all of them
                      // before it can tell that they need not be built.
                      return R"({"cmd":"c","callback":1,"error":2,"payload":)" +
                             many_zeros(100000) + R"(,")" + kField + R"(":"bad"})";
                    },
                    "", "bad", nullptr, "", ""},
        KeyFirstRow{"EscapedKeyIsDecodedForTheGate",
                    [] {
                      return R"({"cmd":"c","callback":1,"error":2,"payload":{},)"
                             R"("__CASEMENT_INVOKE_KEY\u005f_":"go\u006fd"})";
                    },
                    "", "good", nlohmann::json::object(), "c", ""},
        KeyFirstRow{"TheLastKeyCounts",
                    [] {
                      // With the field given twice the later value wins, so the gate is asked
                      // about `bad` alone. Taking the first would let the check and a full parse,
                      // which keeps the last, see different keys.
                      return R"({"cmd":"c","callback":1,"error":2,"payload":{},")" + kField +
                             R"(":"good",")" + kField + R"(":"bad"})";
                    },
                    "", "bad", nullptr, "", ""},
        KeyFirstRow{"KeyInsideThePayloadIsNotTheKey",
                    [] {
                      // The key field sits one level down, where the sender's own data lives, so
                      // it must not be taken for the message's key.
                      return R"({"cmd":"c","callback":1,"error":2,"payload":{")" + kField +
                             R"(":"good"}})";
                    },
                    "missing field `" + kField + "`", std::nullopt, nullptr, "", ""},
        KeyFirstRow{"KeylessStillHearsOfItsFirstMissingField",
                    [] { return std::string(R"({"callback":1,"error":2,"payload":[0,0,0]})"); },
                    "missing field `cmd`", std::nullopt, nullptr, "", ""},
        KeyFirstRow{
            "KeylessWithBadIds",
            [] { return std::string(R"({"cmd":"c","callback":-1,"error":2,"payload":0})"); },
            "field `callback` must be an unsigned 32-bit integer", std::nullopt, nullptr, "", ""},
        KeyFirstRow{"KeyNotAString",
                    [] {
                      // A key of the wrong type is an error of its own, separate from a missing
                      // one.
                      return R"({"cmd":"c","callback":1,"error":2,"payload":0,")" + kField +
                             R"(":7})";
                    },
                    "field `" + kField + "` must be a string", std::nullopt, nullptr, "", ""},
        KeyFirstRow{"NotJsonBeforeAnything",
                    [] { return R"({"cmd":"c",")" + kField + R"(":"good","payload":[0,})"; },
                    "message is not valid JSON", std::nullopt, nullptr, "", ""},
        KeyFirstRow{"KnownKeyOverTheValueLimit",
                    [] { return message(many_zeros(kMaxJsonValues), "good"); }, "", "good", nullptr,
                    "plugin:event|emit", too_many_values_message()},
        KeyFirstRow{"KnownKeyTooDeep", [] { return message(nested(1000), "good"); }, "", "good",
                    nullptr, "plugin:event|emit", too_deep_message()}),
    [](const auto& info) { return std::string(info.param.name); });

// A message holding exactly the most values is built; one more value is refused. The
// message object and its five other fields count too.
TEST(MessageLimits, TheValueLimitCountsEveryValueOfTheMessage) {
  const std::size_t fields = 1 + 5;  // the object, cmd, callback, error, options, the key
  // With the limit at 8388608 and 6 values used by the rest, 8388602 are left for the payload: its
  // array and 8388601 numbers. Passing payload to many_zeros instead makes one value too many.
  const std::size_t payload = kMaxJsonValues - fields;  // the array and its numbers
  // No gate is passed here, and the payload is then built without asking about the key.
  auto at = parse_message(message(many_zeros(payload - 1)), kPage);
  ASSERT_TRUE(at.ok()) << at.error();
  EXPECT_EQ(at->body_error, "");
  EXPECT_EQ(std::get_if<nlohmann::json>(&at->body)->size(), payload - 1);
  auto over = parse_message(message(many_zeros(payload)), kPage);
  ASSERT_TRUE(over.ok()) << over.error();
  EXPECT_EQ(over->body_error, "the request holds more than 8388608 JSON values");
}

struct SchemeKeyRow {
  const char* name;
  // Written into the key header in place of the one that scheme_request sets.
  std::string key;
  std::string body;
  std::string type;
  // The body the request holds (JSON text, or raw bytes as text), its body error, or the
  // 500 answer's text.
  std::optional<std::string> json_body;
  std::string body_error;
  std::string answer;
};

class SchemeKeyFirstTest : public testing::TestWithParam<SchemeKeyRow> {};

TEST_P(SchemeKeyFirstTest, ReadsTheBodyOnlyForAKnownKey) {
  const auto& row = GetParam();
  HttpRequest request = scheme_request(row.body, row.type);
  for (auto& [name, value] : request.headers) {
    // Changes the header in place, as a second header of the same name would leave two keys in the
    // request.
    if (name == protocol::kInvokeKeyHeader) value = row.key;
  }
  Gate gate;
  auto outcome = parse_scheme_request(std::move(request), gate.gate());
  // An answer given at once ends the test, so the gate is not looked at for these rows; a content
  // type that is not supported is refused whatever the key is.
  if (!row.answer.empty()) {
    auto* answer = std::get_if<HttpResponse>(&outcome);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), row.answer);
    return;
  }
  auto* parsed = std::get_if<InvokeRequest>(&outcome);
  ASSERT_NE(parsed, nullptr);
  // The gate is asked once for known and unknown keys alike, with the header's value.
  EXPECT_EQ(gate.asked, std::vector<std::string>{row.key});
  EXPECT_EQ(parsed->body_error, row.body_error);
  if (row.json_body) {
    ASSERT_NE(std::get_if<nlohmann::json>(&parsed->body), nullptr);
    EXPECT_EQ(*std::get_if<nlohmann::json>(&parsed->body), nlohmann::json::parse(*row.json_body));
  } else {
    // A body left unread stands as empty raw bytes, even though its type was JSON. The message
    // transport differs here and leaves a JSON null.
    const Bytes* raw = std::get_if<Bytes>(&parsed->body);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(raw->empty());
  }
}

// The body `{nope` appears under both keys: with the unknown one it raises no complaint, because
// nobody read it, and with the known one it is answered as invalid JSON. KnownKeyOverTheValueLimit
// has kMaxJsonValues zeros plus their array, one value too many, so its body is left as JSON null
// beside the error.
INSTANTIATE_TEST_SUITE_P(
    Requests, SchemeKeyFirstTest,
    testing::Values(SchemeKeyRow{"KnownKey", "good", R"({"a":[1]})", "application/json",
                                 R"({"a":[1]})", "", ""},
                    SchemeKeyRow{"UnknownKeyLeavesTheBodyUnread", "bad", R"({"a":[1]})",
                                 "application/json", std::nullopt, "", ""},
                    SchemeKeyRow{"UnknownKeyWithABodyThatIsNotJson", "bad", "{nope",
                                 "application/json", std::nullopt, "", ""},
                    SchemeKeyRow{"UnknownKeyOverTheValueLimit", "bad",
                                 many_zeros(kMaxJsonValues + 1), "application/json", std::nullopt,
                                 "", ""},
                    SchemeKeyRow{"UnknownKeyStillHearsOfItsContentType", "bad", "{}", "text/html",
                                 std::nullopt, "", "content type text/html is not implemented"},
                    SchemeKeyRow{"KnownKeyOverTheValueLimit", "good", many_zeros(kMaxJsonValues),
                                 "application/json", "null", too_many_values_message(), ""},
                    SchemeKeyRow{"KnownKeyNotJson", "good", "{nope", "application/json",
                                 std::nullopt, "", "request body is not valid JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::bridge
