/*
 * Checks both transports that carry a page's call into the bridge, and the replies that go back.
 * For HTTP-style scheme requests, the tables start from one well-formed request, apply a row's
 * small change and compare either the parsed InvokeRequest or the HttpResponse returned in its
 * place. For text messages, rows give whole JSON strings that parse_message must accept or refuse
 * with an exact message. Replies are checked as HTTP responses and as JavaScript to run in the
 * page. Parameterised rows hold the inputs and expectations, so a new case is normally one more
 * row.
 */
#include "bridge/request.h"

#include <gtest/gtest.h>

#include <functional>

#include "bridge/protocol.h"

namespace cuspira::bridge {
namespace {

// Both conversions copy by iterator range, so zero bytes in a body survive; the octet-stream row
// below depends on that.
std::string text_of(const Bytes& body) { return std::string(body.begin(), body.end()); }
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Overwrites the first header with exactly this name, or appends one if there is none. The match
// is case-sensitive, so callers must spell the name as valid_request does, or the old value stays
// in the list beside the new one.
void set_header(HttpRequest& r, std::string_view name, std::string value) {
  for (auto& [k, v] : r.headers) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  r.headers.emplace_back(std::string(name), std::move(value));
}

// Erases every entry whose name matches exactly, so the header is really absent afterwards; a name
// in another case is left in place.
void remove_header(HttpRequest& r, std::string_view name) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
}

// The baseline that parses without error, so a row that changes one thing gets a result caused by
// that change. SchemeParseTest hard-codes the ids, key and origin given here, so change both
// together.
HttpRequest valid_request() {
  HttpRequest r;
  r.method = "POST";
  // The command is the percent-encoded path: %3A is a colon and %7C a bar, so this one decodes to
  // plugin:window|title.
  r.uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
  r.headers = {{"Content-Type", "application/json"},
               {std::string(protocol::kCallbackHeader), "12"},
               {std::string(protocol::kErrorHeader), "4294967295"},
               {std::string(protocol::kInvokeKeyHeader), "key-0123456789abcdef"},
               {"Origin", "https://app.cuspira.com"}};
  r.body = bytes_of(R"({"label":"main"})");
  return r;
}

// Shared by failures, the preflight answer and replies, which must all carry these two headers. An
// ASSERT in a helper leaves just the helper, so a failure here is recorded but the calling test
// goes on.
void expect_cors(const HttpResponse& response) {
  const auto* allow = find_header(response.headers, "Access-Control-Allow-Origin");
  const auto* expose = find_header(response.headers, "Access-Control-Expose-Headers");
  ASSERT_NE(allow, nullptr);
  ASSERT_NE(expose, nullptr);
  EXPECT_EQ(*allow, "*");
  EXPECT_EQ(*expose, protocol::kResponseHeader);
}

// ---- Scheme requests that are answered before the common path ------------------------

struct FailureRow {
  const char* name;
  // Applied to a fresh valid_request in each test run, so rows cannot affect one another.
  std::function<void(HttpRequest&)> change;
  int status;
  std::string body;
};

class SchemeFailureTest : public testing::TestWithParam<FailureRow> {};

// A refused request comes back as a finished HttpResponse in the variant rather than as an
// InvokeRequest. The exact body text is compared, so rewording a parser message means editing its
// row here.
TEST_P(SchemeFailureTest, AnswersWithItsMessage) {
  const auto& row = GetParam();
  HttpRequest request = valid_request();
  row.change(request);
  auto outcome = parse_scheme_request(request);
  // std::get on the other alternative would throw, so the test stops here if the request was
  // accepted.
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
  const auto& response = std::get<HttpResponse>(outcome);
  EXPECT_EQ(response.status, row.status);
  EXPECT_EQ(text_of(response.body), row.body);
  const auto* type = find_header(response.headers, "Content-Type");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, "text/plain");
  // Replies from a command carry this header with ok or error. Its absence marks a request that
  // was refused before it became an InvokeRequest.
  EXPECT_EQ(find_header(response.headers, protocol::kResponseHeader), nullptr);
  expect_cors(response);
}

// String copies at namespace scope, which the captureless lambdas in the table can use directly.
const std::string kKey(protocol::kInvokeKeyHeader);
const std::string kCallback(protocol::kCallbackHeader);
const std::string kError(protocol::kErrorHeader);

// Ids must fit 32 bits: 4294967296 is 2^32 and is refused, while the baseline's 4294967295 passes.
// The method comparison is case-sensitive, so post gets the same 405 as GET. A control byte such
// as \x01 in Origin is treated like a non-ASCII one. An empty Content-Type is an error, although a
// missing one is accepted as a raw body further down. The closing lambda turns the row name into
// the test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Failures, SchemeFailureTest,
    testing::Values(
        FailureRow{"Get", [](auto& r) { r.method = "GET"; }, 405,
                   "only POST and OPTIONS are allowed"},
        FailureRow{"LowerCasePost", [](auto& r) { r.method = "post"; }, 405,
                   "only POST and OPTIONS are allowed"},
        FailureRow{"InvokeKeyMissing", [](auto& r) { remove_header(r, kKey); }, 500,
                   "missing Casement-Invoke-Key header"},
        FailureRow{"InvokeKeyNotAscii", [](auto& r) { set_header(r, kKey, "k\xC3\xA9y"); }, 500,
                   "Casement-Invoke-Key header value must be a string"},
        FailureRow{"OriginMissing", [](auto& r) { remove_header(r, "Origin"); }, 500,
                   "missing Origin header"},
        FailureRow{"OriginNotAscii", [](auto& r) { set_header(r, "Origin", "https://\x01x"); }, 500,
                   "Origin header value must be a string"},
        FailureRow{"OriginNotUrl", [](auto& r) { set_header(r, "Origin", "not a url"); }, 500,
                   "Origin header is not a valid URL"},
        FailureRow{"OriginNull", [](auto& r) { set_header(r, "Origin", "null"); }, 500,
                   "Origin header is not a valid URL"},
        FailureRow{"CallbackMissing", [](auto& r) { remove_header(r, kCallback); }, 500,
                   "missing Casement-Callback header"},
        FailureRow{"CallbackNotAscii", [](auto& r) { set_header(r, kCallback, "1\x80"); }, 500,
                   "Casement-Callback header value must be a string"},
        FailureRow{"CallbackNotNumber", [](auto& r) { set_header(r, kCallback, "abc"); }, 500,
                   "Casement-Callback header value must be a numeric string"},
        FailureRow{"CallbackNegative", [](auto& r) { set_header(r, kCallback, "-1"); }, 500,
                   "Casement-Callback header value must be a numeric string"},
        FailureRow{"CallbackTooLarge", [](auto& r) { set_header(r, kCallback, "4294967296"); }, 500,
                   "Casement-Callback header value must be a numeric string"},
        FailureRow{"CallbackEmpty", [](auto& r) { set_header(r, kCallback, ""); }, 500,
                   "Casement-Callback header value must be a numeric string"},
        FailureRow{"ErrorMissing", [](auto& r) { remove_header(r, kError); }, 500,
                   "missing Casement-Error header"},
        FailureRow{"ErrorNotAscii", [](auto& r) { set_header(r, kError, "\xFF"); }, 500,
                   "Casement-Error header value must be a string"},
        FailureRow{"ErrorNotNumber", [](auto& r) { set_header(r, kError, "1.5"); }, 500,
                   "Casement-Error header value must be a numeric string"},
        FailureRow{"ContentTypeNotMediaType",
                   [](auto& r) { set_header(r, "Content-Type", "json"); }, 500,
                   "unknown content type"},
        FailureRow{"ContentTypeEmpty", [](auto& r) { set_header(r, "Content-Type", ""); }, 500,
                   "unknown content type"},
        FailureRow{"ContentTypeText", [](auto& r) { set_header(r, "Content-Type", "text/plain"); },
                   500, "content type text/plain is not implemented"},
        FailureRow{
            "ContentTypeForm",
            [](auto& r) { set_header(r, "Content-Type", "application/x-www-form-urlencoded"); },
            500, "content type application/x-www-form-urlencoded is not implemented"},
        FailureRow{"JsonBodyBroken", [](auto& r) { r.body = bytes_of("{\"a\":"); }, 500,
                   "request body is not valid JSON"},
        FailureRow{"JsonBodyEmpty", [](auto& r) { r.body.clear(); }, 500,
                   "request body is not valid JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two faults at once show the order of the checks: the reply names the missing Origin, so the
// unsupported content type had not yet been reported when parsing stopped.
TEST(SchemeRequest, HeaderChecksComeBeforeTheBody) {
  HttpRequest request = valid_request();
  remove_header(request, "Origin");
  set_header(request, "Content-Type", "text/html");
  auto outcome = parse_scheme_request(request);
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
  EXPECT_EQ(text_of(std::get<HttpResponse>(outcome).body), "missing Origin header");
}

// A preflight has to succeed without the key, origin or id headers, so the test clears the whole
// list. If the method check came after the header checks, this would return a missing-header error
// with status 500.
TEST(SchemeRequest, OptionsIsThePreflightAnswer) {
  HttpRequest request = valid_request();
  request.method = "OPTIONS";
  request.headers.clear();
  auto outcome = parse_scheme_request(request);
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
  const auto& response = std::get<HttpResponse>(outcome);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  ASSERT_NE(find_header(response.headers, "Access-Control-Allow-Headers"), nullptr);
  EXPECT_EQ(*find_header(response.headers, "Access-Control-Allow-Headers"), "*");
  expect_cors(response);
}

// ---- Scheme requests that reach the common path ------------------------------------

struct ParseRow {
  const char* name;
  std::function<void(HttpRequest&)> change;
  // The expected command after the query is dropped and the path is percent-decoded.
  std::string command;
  bool json;              // whether the body is JSON
  std::string body_text;  // JSON dump or raw bytes
};

class SchemeParseTest : public testing::TestWithParam<ParseRow> {};

// The ids, key and origin are compared with fixed values from valid_request, so a row here may
// change the URI, the content type, the body or the case of header names, but not those values.
TEST_P(SchemeParseTest, BuildsTheRequest) {
  const auto& row = GetParam();
  HttpRequest request = valid_request();
  row.change(request);
  auto outcome = parse_scheme_request(request);
  // The streamed text is evaluated only if the assertion fails. The variant then holds the
  // HttpResponse, so std::get succeeds and the parser's message shows up in the test output.
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(outcome))
      << text_of(std::get<HttpResponse>(outcome).body);
  const auto& invoke = std::get<InvokeRequest>(outcome);
  EXPECT_EQ(invoke.command, row.command);
  EXPECT_EQ(invoke.success_id, 12u);
  EXPECT_EQ(invoke.error_id, 4294967295u);
  EXPECT_EQ(invoke.invoke_key, "key-0123456789abcdef");
  EXPECT_EQ(invoke.origin.hostname(), "app.cuspira.com");
  // Checks which alternative the body holds before reading it; a JSON body is then compared by its
  // compact dump and a raw one byte for byte.
  ASSERT_EQ(std::holds_alternative<nlohmann::json>(invoke.body), row.json);
  if (row.json) {
    EXPECT_EQ(std::get<nlohmann::json>(invoke.body).dump(), row.body_text);
  } else {
    EXPECT_EQ(text_of(std::get<Bytes>(invoke.body)), row.body_text);
  }
  // Compared with the request after the row's change, so headers must be passed on whole, in order
  // and with their spelling untouched, including the ones the parser itself consumed.
  EXPECT_EQ(invoke.headers, request.headers);
}

// The content type decides how the body is read: application/json, in any case and with
// parameters, gives JSON, while octet-stream, a missing header or a non-ASCII value gives raw
// bytes. In the URI, ?x=1 is cut off, %2F becomes a slash inside the command, and the incomplete
// escape in a%2 is kept as it stands.
INSTANTIATE_TEST_SUITE_P(
    Requests, SchemeParseTest,
    testing::Values(
        ParseRow{"JsonBody", [](auto&) {}, "plugin:window|title", true, R"({"label":"main"})"},
        ParseRow{"JsonWithCharset",
                 [](auto& r) { set_header(r, "Content-Type", "Application/JSON; charset=utf-8"); },
                 "plugin:window|title", true, R"({"label":"main"})"},
        ParseRow{"HeaderNamesIgnoreCase",
                 [](auto& r) {
                   // Lower-cases the names and leaves the values alone, so the parser must look
                   // headers up without regard to case.
                   for (auto& h : r.headers) {
                     for (auto& c : h.first) c = static_cast<char>(std::tolower(c));
                   }
                 },
                 "plugin:window|title", true, R"({"label":"main"})"},
        ParseRow{"OctetStream",
                 [](auto& r) {
                   set_header(r, "Content-Type", "application/octet-stream");
                   // The leading zero byte is why the expected string is built with an explicit
                   // length of 3; without it the literal would end at once and compare as empty.
                   r.body = {0, 1, 2};
                 },
                 "plugin:window|title", false, std::string("\0\1\2", 3)},
        ParseRow{"NoContentTypeIsRaw", [](auto& r) { remove_header(r, "Content-Type"); },
                 "plugin:window|title", false, R"({"label":"main"})"},
        ParseRow{"NonAsciiContentTypeIsRaw",
                 [](auto& r) { set_header(r, "Content-Type", "application/j\xC3\xA9son"); },
                 "plugin:window|title", false, R"({"label":"main"})"},
        ParseRow{"PlainPath", [](auto& r) { r.uri = "ipc://localhost/greet"; }, "greet", true,
                 R"({"label":"main"})"},
        ParseRow{"QueryDropped", [](auto& r) { r.uri = "ipc://localhost/plugin%3Aa%7Cb?x=1"; },
                 "plugin:a|b", true, R"({"label":"main"})"},
        ParseRow{"LowerCaseEscapes", [](auto& r) { r.uri = "ipc://localhost/plugin%3aa%7cb"; },
                 "plugin:a|b", true, R"({"label":"main"})"},
        ParseRow{"EncodedSlashDecoded",
                 [](auto& r) { r.uri = "ipc://localhost/plugin%3Aa%7Cb%2Fc"; }, "plugin:a|b/c",
                 true, R"({"label":"main"})"},
        ParseRow{"BrokenEscapeKept", [](auto& r) { r.uri = "ipc://localhost/a%2"; }, "a%2", true,
                 R"({"label":"main"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Scheme answers ----------------------------------------------------------------

struct AnswerRow {
  const char* name;
  InvokeReply reply;
  std::string content_type;
  // Expected value of protocol::kResponseHeader, which tells the page whether the body is a result
  // or an error.
  std::string status_header;
  std::string body;
};

class SchemeAnswerTest : public testing::TestWithParam<AnswerRow> {};

// The HTTP status is 200 for error replies too, since the request itself was handled; the outcome
// travels in the response header instead.
TEST_P(SchemeAnswerTest, Builds) {
  const auto& row = GetParam();
  const HttpResponse response = scheme_reply_response(row.reply);
  EXPECT_EQ(response.status, 200);
  ASSERT_NE(find_header(response.headers, "Content-Type"), nullptr);
  EXPECT_EQ(*find_header(response.headers, "Content-Type"), row.content_type);
  ASSERT_NE(find_header(response.headers, protocol::kResponseHeader), nullptr);
  EXPECT_EQ(*find_header(response.headers, protocol::kResponseHeader), row.status_header);
  EXPECT_EQ(text_of(response.body), row.body);
  expect_cors(response);
}

// Error replies are JSON as well, so a plain message arrives in quotes. The invalid byte 0xFF
// cannot be written as JSON text and becomes EF BF BD, the UTF-8 form of U+FFFD. In the raw row
// the literal is split before A because \xFFA would be read as a single hex escape.
INSTANTIATE_TEST_SUITE_P(
    Answers, SchemeAnswerTest,
    testing::Values(AnswerRow{"JsonResult", InvokeReply::json({{"a", 1}}), "application/json", "ok",
                              R"({"a":1})"},
                    AnswerRow{"NullResult", InvokeReply::json(nullptr), "application/json", "ok",
                              "null"},
                    AnswerRow{"RawResult", InvokeReply::raw({0x00, 0xFF, 0x41}),
                              "application/octet-stream", "ok",
                              std::string("\0\xFF"
                                          "A",
                                          3)},
                    AnswerRow{"ErrorString", InvokeReply::error("plugin x not found"),
                              "application/json", "error", R"("plugin x not found")"},
                    AnswerRow{"ErrorObject", InvokeReply::error_value({{"code", 3}}),
                              "application/json", "error", R"({"code":3})"},
                    AnswerRow{"ErrorWithInvalidUtf8", InvokeReply::error("bad \xFF byte"),
                              "application/json", "error", "\"bad \xEF\xBF\xBD byte\""}),
    [](const auto& info) { return std::string(info.param.name); });

// This answer has the same shape as a refused scheme request: status 500, plain text and the CORS
// headers, so the page can read the reason.
TEST(SchemeAnswer, WebviewGone) {
  const HttpResponse response = webview_gone_response();
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(text_of(response.body), "failed to acquire webview reference");
  EXPECT_EQ(*find_header(response.headers, "Content-Type"), "text/plain");
  expect_cors(response);
}

// ---- Message transport -------------------------------------------------------------

constexpr std::string_view kPage = "https://app.cuspira.com/home?x=1";

// The adjacent literals join into one JSON object. The callback and error fields become success_id
// and error_id, and options.headers becomes the header list. The origin comes from the page URL
// argument, not from the message text.
TEST(Message, ParsesAFullMessage) {
  const std::string text = R"({"cmd":"plugin:event|listen","callback":7,"error":8,)"
                           R"("payload":{"event":"x"},)"
                           R"("options":{"headers":{"A":"1"},"customProtocolIpcBlocked":true},)"
                           R"("__CASEMENT_INVOKE_KEY__":"the-key"})";
  auto request = parse_message(text, kPage);
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->command, "plugin:event|listen");
  EXPECT_EQ(request->success_id, 7u);
  EXPECT_EQ(request->error_id, 8u);
  EXPECT_EQ(request->invoke_key, "the-key");
  // Both sides go through url::parse, so the check does not depend on how the parser normalises a
  // URL.
  EXPECT_EQ(request->origin.href(), url::parse(kPage)->href());
  EXPECT_EQ(std::get<nlohmann::json>(request->body), nlohmann::json({{"event", "x"}}));
  // The outer parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(request->headers, (HeaderList{{"A", "1"}}));
}

struct MessageFailureRow {
  const char* name;
  std::string text;
  // Passed separately from the text because a message does not state its own origin; one row makes
  // this the invalid part.
  std::string page_url;
  std::string message;
};

class MessageFailureTest : public testing::TestWithParam<MessageFailureRow> {};

TEST_P(MessageFailureTest, Refuses) {
  const auto& row = GetParam();
  auto request = parse_message(row.text, row.page_url);
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error(), row.message);
}

// A macro rather than a constant, because only literals join with their neighbours at compile
// time. It supplies a valid key, without a comma, so that rows fail for the fault they name and
// not for a missing key.
#define KEY R"("__CASEMENT_INVOKE_KEY__":"k")"
// The rows store std::string, and a string_view does not convert to that implicitly.
const std::string kPageUrl(kPage);

// Ids are not coerced: "1", 1.5, [1] and -1 are refused, as is 4294967296, one past the 32-bit
// range. ValidThenMore also lacks fields, yet the answer is about invalid JSON, so a syntax error
// after the object outranks them. AText is a JSON string that contains an object, and it is not
// unwrapped.
INSTANTIATE_TEST_SUITE_P(
    Failures, MessageFailureTest,
    testing::Values(
        MessageFailureRow{"NotJson", "{cmd:", kPageUrl, "message is not valid JSON"},
        MessageFailureRow{"NotObject", "[1]", kPageUrl, "message must be a JSON object"},
        MessageFailureRow{"NoCmd", R"({"callback":1,"error":2,"payload":{},)" KEY "}", kPageUrl,
                          "missing field `cmd`"},
        MessageFailureRow{"CmdNotString",
                          R"({"cmd":1,"callback":1,"error":2,"payload":{},)" KEY "}", kPageUrl,
                          "field `cmd` must be a string"},
        MessageFailureRow{"NegativeCallback",
                          R"({"cmd":"a","callback":-1,"error":2,"payload":{},)" KEY "}", kPageUrl,
                          "field `callback` must be an unsigned 32-bit integer"},
        MessageFailureRow{"HugeError",
                          R"({"cmd":"a","callback":1,"error":4294967296,"payload":{},)" KEY "}",
                          kPageUrl, "field `error` must be an unsigned 32-bit integer"},
        MessageFailureRow{"NoPayload", R"({"cmd":"a","callback":1,"error":2,)" KEY "}", kPageUrl,
                          "missing field `payload`"},
        MessageFailureRow{"HeaderNotString",
                          R"({"cmd":"a","callback":1,"error":2,"payload":{},)"
                          R"("options":{"headers":{"A":1}},)" KEY "}",
                          kPageUrl, "header `A` must be a string"},
        MessageFailureRow{"NoKey", R"({"cmd":"a","callback":1,"error":2,"payload":{}})", kPageUrl,
                          "missing field `__CASEMENT_INVOKE_KEY__`"},
        MessageFailureRow{"CmdAnObject",
                          R"({"cmd":{"cmd":"a"},"callback":1,"error":2,"payload":{},)" KEY "}",
                          kPageUrl, "field `cmd` must be a string"},
        MessageFailureRow{"CallbackAText",
                          R"({"cmd":"a","callback":"1","error":2,"payload":{},)" KEY "}", kPageUrl,
                          "field `callback` must be an unsigned 32-bit integer"},
        MessageFailureRow{"CallbackAFraction",
                          R"({"cmd":"a","callback":1.5,"error":2,"payload":{},)" KEY "}", kPageUrl,
                          "field `callback` must be an unsigned 32-bit integer"},
        MessageFailureRow{"CallbackInAnArray",
                          R"({"cmd":"a","callback":[1],"error":2,"payload":{},)" KEY "}", kPageUrl,
                          "field `callback` must be an unsigned 32-bit integer"},
        MessageFailureRow{"OptionsNotObject",
                          R"({"cmd":"a","callback":1,"error":2,"payload":{},"options":[],)" KEY "}",
                          kPageUrl, "field `options` must be an object"},
        // Fields inside other values are not the message's own.
        MessageFailureRow{"FieldsOnlyInsideThePayload",
                          R"({"payload":{"cmd":"a","callback":1,"error":2,)" KEY "}}", kPageUrl,
                          "missing field `cmd`"},
        MessageFailureRow{"KeyOnlyInsideAnotherField",
                          R"({"cmd":"a","callback":1,"error":2,"payload":{},"x":[{)" KEY "}]}",
                          kPageUrl, "missing field `__CASEMENT_INVOKE_KEY__`"},
        MessageFailureRow{"ValidThenMore", R"({"cmd":"a"} [)", kPageUrl,
                          "message is not valid JSON"},
        MessageFailureRow{"AText", R"("{\"cmd\":\"a\"}")", kPageUrl,
                          "message must be a JSON object"},
        MessageFailureRow{"BadPageUrl",
                          R"({"cmd":"a","callback":1,"error":2,"payload":{},)" KEY "}", "not a url",
                          "the page URL is not a valid URL"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef KEY

// How a message that parses is read: the message object's own fields, each with its last
// value when given twice; everything else is read past.
struct MessageReadingRow {
  const char* name;
  std::string text;
  std::string command;
  // Held as a JSON value, so payloads compare by content, and scalars and null are as valid as
  // objects.
  nlohmann::json payload;
  HeaderList headers;
  std::string key;
};

class MessageReadingTest : public testing::TestWithParam<MessageReadingRow> {};

// The ids are fixed at 1 and 2, so each row's text must give those values, usually through IDS.
TEST_P(MessageReadingTest, ReadsTheMessagesOwnFields) {
  const auto& row = GetParam();
  auto request = parse_message(row.text, kPage);
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->command, row.command);
  EXPECT_EQ(request->success_id, 1u);
  EXPECT_EQ(request->error_id, 2u);
  EXPECT_EQ(std::get<nlohmann::json>(request->body), row.payload);
  EXPECT_EQ(request->headers, row.headers);
  EXPECT_EQ(request->invoke_key, row.key);
  EXPECT_EQ(request->body_error, "");
}

// Ends with a comma while KEY does not, so IDS goes before another field, and KEY goes last or has
// its comma written after it.
#define IDS R"("callback":1,"error":2,)"
#define KEY R"("__CASEMENT_INVOKE_KEY__":"k")"

// In the twice-given row cmd is first 7 and then "a"; the wrong type is no error because the later
// value replaces it, and the key likewise ends as k2. Headers given as b, a come out as a, b, so
// the sender's order is lost. A null options counts as no headers, and a null
// customProtocolIpcBlocked is accepted.
INSTANTIATE_TEST_SUITE_P(
    Reading, MessageReadingTest,
    testing::Values(
        MessageReadingRow{"FieldsInAnyOrder",
                          R"({"payload":[1],)" KEY R"(,"error":2,"cmd":"a","callback":1})",
                          "a",
                          nlohmann::json::array({1}),
                          {},
                          "k"},
        MessageReadingRow{"LastOfATwiceGivenField",
                          R"({"cmd":7,"cmd":"a",)" IDS R"("payload":{"x":1},"payload":"p",)" KEY
                          R"(,"__CASEMENT_INVOKE_KEY__":"k2"})",
                          "a",
                          "p",
                          {},
                          "k2"},
        MessageReadingRow{"ScalarAndNullPayloads",
                          R"({"cmd":"a",)" IDS R"("payload":null,)" KEY "}",
                          "a",
                          nullptr,
                          {},
                          "k"},
        // An injection: the payload and unknown fields carry fields of the message's names.
        MessageReadingRow{
            "NamesInsideValuesStayThere",
            R"({"cmd":"a",)" IDS
            R"("payload":{"cmd":"b","callback":9,"__CASEMENT_INVOKE_KEY__":"x"},)"
            R"("x":{"cmd":"c","payload":0,"options":{"headers":{"H":"1"}}},)" KEY "}",
            "a",
            nlohmann::json({{"cmd", "b"}, {"callback", 9}, {"__CASEMENT_INVOKE_KEY__", "x"}}),
            {},
            "k"},
        MessageReadingRow{"OptionsHeadersInNameOrder",
                          R"({"cmd":"a",)" IDS
                          R"("payload":{},"options":{"headers":{"b":"2","a":"1"},)"
                          R"("customProtocolIpcBlocked":null},)" KEY "}",
                          "a", nlohmann::json::object(), HeaderList{{"a", "1"}, {"b", "2"}}, "k"},
        MessageReadingRow{"NullOptions",
                          R"({"cmd":"a",)" IDS R"("payload":{},"options":null,)" KEY "}",
                          "a",
                          nlohmann::json::object(),
                          {},
                          "k"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef IDS
#undef KEY

struct ScriptRow {
  const char* name;
  InvokeReply reply;
  std::string script;
};

class ReplyScriptTest : public testing::TestWithParam<ScriptRow> {};

// The two ids differ so that the script shows which one was chosen: 11 is called for a result and
// 22 for an error.
TEST_P(ReplyScriptTest, Builds) {
  EXPECT_EQ(reply_script(GetParam().reply, 11, 22), GetParam().script);
}

// Raw bytes are written as an array of decimal numbers, and the row with 9, 10, 99 and 100 covers
// the points where the digit count changes. Error text becomes a quoted literal: a quote and a
// newline turn into backslash escapes, so they cannot end the string early, while </script> passes
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ReplyScriptTest,
    testing::Values(
        ScriptRow{"Result", InvokeReply::json({{"a", "b"}}),
                  R"(window.__CASEMENT_INTERNALS__.runCallback(11, {"a":"b"}))"},
        ScriptRow{"Raw", InvokeReply::raw({1, 2, 255}),
                  "window.__CASEMENT_INTERNALS__.runCallback(11, [1,2,255])"},
        ScriptRow{"RawOfOneTwoAndThreeDigits", InvokeReply::raw({0, 9, 10, 99, 100, 199, 200}),
                  "window.__CASEMENT_INTERNALS__.runCallback(11, [0,9,10,99,100,199,200])"},
        ScriptRow{"EmptyRaw", InvokeReply::raw({}),
                  "window.__CASEMENT_INTERNALS__.runCallback(11, [])"},
        ScriptRow{"Error", InvokeReply::error("Command x not found"),
                  R"(window.__CASEMENT_INTERNALS__.runCallback(22, "Command x not found"))"},
        ScriptRow{"ErrorQuotesEscaped", InvokeReply::error("a\"b</script>\n"),
                  R"(window.__CASEMENT_INTERNALS__.runCallback(22, "a\"b</script>\n"))"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message must be escaped like an error reply; a bare quote or line break would make the
// script a syntax error and nothing would be logged.
TEST(Message, ConsoleErrorScriptQuotesTheMessage) {
  EXPECT_EQ(console_error_script("bad \"x\"\n"), R"(console.error("bad \"x\"\n"))");
}

}  // namespace
}  // namespace cuspira::bridge
