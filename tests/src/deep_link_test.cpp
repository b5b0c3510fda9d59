/*
 * Follows a deep link from the received text to the page in the main window.
 * parse_deep_link_payload turns JSON text into URLs, deep_link_target maps a URL onto the web
 * app's base, navigation_script wraps that target in a JavaScript assignment, and handle_deep_link
 * drives a window with the result. Tables of named rows feed the parameterised tests. FakeFinder
 * and FakeWindow take the place of the window shell and log what is asked of them, so both the
 * calls and their order can be compared without a display.
 */
#include "src/deep_link.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "config/settings.h"

namespace cuspira {
namespace {

constexpr std::string_view kBase = "https://app.cuspira.com";

// Uses EXPECT because a fatal ASSERT only compiles in a function returning void. After a failed
// parse the caller gets the fixed URL `x:` and can go on, instead of reading the value of a failed
// result.
url::Url must_parse(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : *url::parse("x:");
}

// The target text that a navigation script assigns, decoded as a JSON string literal.
std::string assigned_text(const std::string& script) {
  // 23 characters long, with the space after the equals sign, so what follows starts directly at
  // the opening quote of the literal.
  constexpr std::string_view kPrefix = "window.location.href = ";
  EXPECT_TRUE(script.starts_with(kPrefix)) << script;
  EXPECT_TRUE(script.ends_with(";")) << script;
  // The final 1 takes off the semicolon. For `window.location.href = "a";`, 27 characters, this
  // takes 27 - 23 - 1 = 3 characters from position 23, which is `"a"` with its quotes.
  const std::string literal = script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1);
  // Throws when the literal is not valid JSON or not a string, so a badly escaped script fails the
  // test instead of comparing as some other text.
  return nlohmann::json::parse(literal).get<std::string>();
}

struct TargetRow {
  const char* name;
  const char* deep_link;
  const char* target;
};

// GoogleTest finds this overload through the row's namespace and prints the row's name in
// messages; without it a failure would show the raw bytes of the struct.
void PrintTo(const TargetRow& row, std::ostream* os) { *os << row.name; }

class DeepLinkTargetTest : public testing::TestWithParam<TargetRow> {};

TEST_P(DeepLinkTargetTest, MapsOntoBaseAndReachesPageUnchanged) {
  const TargetRow& row = GetParam();
  const std::string target = deep_link_target(must_parse(row.deep_link), kBase);
  EXPECT_EQ(target, row.target);
  // Sends the target through the script's escaping and back, so a quote or backslash that the
  // script altered shows up here even when the target itself was right.
  EXPECT_EQ(assigned_text(navigation_script(target)), row.target);
}

const TargetRow kTargetRows[] = {
    {"HostPathQuery", "cuspira://auth/callback?code=1",
     "https://app.cuspira.com/auth/callback?code=1"},
    {"NoAuthority", "cuspira:foo/bar", "https://app.cuspira.com/foo/bar"},
    {"EmptyHostWithPath", "cuspira:///x", "https://app.cuspira.com//x"},
    {"EmptyQueryKeepsQuestionMark", "cuspira://auth/callback?",
     "https://app.cuspira.com/auth/callback?"},
    {"NoQueryNoQuestionMark", "cuspira://auth/callback", "https://app.cuspira.com/auth/callback"},
    {"FragmentPortUserInfoDropped", "cuspira://user:pw@auth:8080/callback?code=1#frag",
     "https://app.cuspira.com/auth/callback?code=1"},
    {"HostOnly", "cuspira://auth", "https://app.cuspira.com/auth"},
    {"SignInStartPage", "cuspira://desktop-auth/start",
     "https://app.cuspira.com/desktop-auth/start"},
    {"BackslashAndQuoteInPath", "cuspira:a\\b\"c", "https://app.cuspira.com/a\\b\"c"},
    {"QueryWithEncodedCharacters", "cuspira://auth/cb?state=a%22b&next=%2F",
     "https://app.cuspira.com/auth/cb?state=a%22b&next=%2F"},
    {"NonAsciiIsPercentEncodedByTheParser", "cuspira:\xc3\xa9", "https://app.cuspira.com/%C3%A9"},
};
// Row names become part of the test names, so they must be unique within a table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DeepLinkTargetTest, testing::ValuesIn(kTargetRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScriptRow {
  const char* name;
  // A std::string and not a C string, because one row holds a NUL character, which would end a C
  // string early.
  std::string target;
  std::string script;
};

void PrintTo(const ScriptRow& row, std::ostream* os) { *os << row.name; }

class NavigationScriptTest : public testing::TestWithParam<ScriptRow> {};

TEST_P(NavigationScriptTest, EncodesTargetAsJsonLiteral) {
  EXPECT_EQ(navigation_script(GetParam().target), GetParam().script);
}

// Control characters are escaped while other valid UTF-8 passes through as it is. The explicit
// lengths 6 and 3 keep the whole text, NUL included, and the literal is split after `\x01` because
// the following `c` would otherwise be read as another hex digit. Text that is not valid UTF-8
// gives the same script as an empty target.
const ScriptRow kScriptRows[] = {
    {"Plain", "https://a.example/x?y=1", "window.location.href = \"https://a.example/x?y=1\";"},
    {"BackslashAndQuote", "a\\b\"c", "window.location.href = \"a\\\\b\\\"c\";"},
    {"ControlCharacters",
     std::string("a\nb\x01"
                 "c\t",
                 6),
     "window.location.href = \"a\\nb\\u0001c\\t\";"},
    {"NulCharacter", std::string("a\0b", 3), "window.location.href = \"a\\u0000b\";"},
    {"NonAsciiUnchanged", "caf\xc3\xa9 \xe2\x80\xa8",
     "window.location.href = \"caf\xc3\xa9 \xe2\x80\xa8\";"},
    {"ClosingScriptTagUnchanged", "</script>", "window.location.href = \"</script>\";"},
    {"InvalidUtf8GivesEmptyLiteral", "https://a.example/\xff", "window.location.href = \"\";"},
    {"TruncatedUtf8GivesEmptyLiteral", "x\xc3", "window.location.href = \"\";"},
    {"Empty", "", "window.location.href = \"\";"},
};
INSTANTIATE_TEST_SUITE_P(Table, NavigationScriptTest, testing::ValuesIn(kScriptRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct PayloadRow {
  const char* name;
  std::string payload;
  // Serialised URLs of an accepted payload; absent when the payload is ignored.
  std::optional<std::vector<std::string>> urls;
};

void PrintTo(const PayloadRow& row, std::ostream* os) { *os << row.name; }

class DeepLinkPayloadTest : public testing::TestWithParam<PayloadRow> {};

TEST_P(DeepLinkPayloadTest, AcceptsOnlyArraysOfAbsoluteUrls) {
  const PayloadRow& row = GetParam();
  const auto parsed = parse_deep_link_payload(row.payload);
  // Fatal, so that past the next line both optionals are known to hold a value and can be
  // dereferenced.
  ASSERT_EQ(parsed.has_value(), row.urls.has_value());
  if (!parsed) return;
  std::vector<std::string> hrefs;
  for (const url::Url& u : *parsed) hrefs.emplace_back(u.href());
  EXPECT_EQ(hrefs, *row.urls);
}

using Urls = std::vector<std::string>;
// One bad element refuses the whole payload: `["cuspira:x", 1]` gives nothing, not a list of one.
// An empty array is accepted and gives an empty list, which is a different result from an ignored
// payload.
const PayloadRow kPayloadRows[] = {
    {"One", R"(["cuspira://auth/callback?code=1"])", Urls{"cuspira://auth/callback?code=1"}},
    {"TwoInOrder", R"(["cuspira://a/1","cuspira://b/2"])", Urls{"cuspira://a/1", "cuspira://b/2"}},
    {"SurroundingWhitespace", " \n\t[ \"cuspira:x\" ]\r\n ", Urls{"cuspira:x"}},
    {"EmptyArray", "[]", Urls{}},
    {"TrailingGarbage", R"(["cuspira:x"] x)", std::nullopt},
    {"TwoValues", R"(["cuspira:x"]["cuspira:y"])", std::nullopt},
    {"TrailingComment", R"(["cuspira:x"] // c)", std::nullopt},
    {"NotAnArray", R"({"url":"cuspira:x"})", std::nullopt},
    {"BareString", R"("cuspira:x")", std::nullopt},
    {"NumberElement", R"(["cuspira:x", 1])", std::nullopt},
    {"NullElement", R"([null])", std::nullopt},
    {"NestedArray", R"([["cuspira:x"]])", std::nullopt},
    {"RelativeUrl", R"(["cuspira:x", "/auth/callback"])", std::nullopt},
    {"EmptyString", R"([""])", std::nullopt},
    {"Empty", "", std::nullopt},
    {"Unterminated", R"(["cuspira:x")", std::nullopt},
    {"InvalidUtf8", "[\"cuspira:\xff\"]", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Table, DeepLinkPayloadTest, testing::ValuesIn(kPayloadRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeepLinkPayload, DeepNestingIsRefusedWithoutCrashing) {
  EXPECT_FALSE(parse_deep_link_payload(std::string(200000, '[')).has_value());
  // This text is well-formed JSON, unlike the unclosed brackets above, so it has to be refused for
  // its shape: the outer array's element is an array, not a string.
  EXPECT_FALSE(
      parse_deep_link_payload(std::string(100000, '[') + std::string(100000, ']')).has_value());
}

// Records what the handler asks of the window shell.
struct FakeWindow : WebWindow {
  // What evaluate_script reports back; a test sets it to an error to play a page that cannot run
  // the script.
  Status evaluate_result = ok_status();
  Status focus_result = ok_status();
  // One list for all three methods, in call order, so comparing it checks the sequence as well as
  // the arguments.
  std::vector<std::string> calls;
  Status evaluate_script(std::string_view script) override {
    calls.push_back("eval:" + std::string(script));
    return evaluate_result;
  }
  Status request_focus() override {
    calls.emplace_back("focus");
    return focus_result;
  }
  Status leave_page_for(std::string_view url) override {
    calls.push_back("leave:" + std::string(url));
    return ok_status();
  }
};

// Knows a single window under the label `main` and records each label asked for. The window is
// borrowed from the test and must outlive the finder's use; left null, it plays a program whose
// main window does not exist.
struct FakeFinder : WindowFinder {
  FakeWindow* window = nullptr;
  std::vector<std::string> looked_up;
  WebWindow* find_web_window(std::string_view label) override {
    looked_up.emplace_back(label);
    return label == "main" ? window : nullptr;
  }
};

struct HandlerRow {
  const char* name;
  std::vector<std::string> urls;
  bool has_window;
  bool evaluation_fails;
  std::vector<std::string> calls;
};

void PrintTo(const HandlerRow& row, std::ostream* os) { *os << row.name; }

class HandleDeepLinkTest : public testing::TestWithParam<HandlerRow> {};

TEST_P(HandleDeepLinkTest, NavigatesMainWindowThenFocuses) {
  const HandlerRow& row = GetParam();
  std::vector<url::Url> urls;
  for (const std::string& u : row.urls) urls.push_back(must_parse(u));
  // Always created, even for rows without a window, so that `calls` can be compared in each case;
  // such rows expect it to stay empty.
  FakeWindow window;
  if (row.evaluation_fails) window.evaluate_result = Error{"no page"};
  FakeFinder finder;
  if (row.has_window) finder.window = &window;
  handle_deep_link(urls, finder, kBase);
  EXPECT_EQ(window.calls, row.calls);
  // Also passes when no label was looked up, so rows that do nothing are free to skip the lookup.
  for (const std::string& label : finder.looked_up) EXPECT_EQ(label, "main");
}

// Must stand above the table: the rows copy these strings during start-up, and objects in one
// source file are initialised in the order they are defined.
const std::string kCallbackScript =
    "eval:window.location.href = \"https://app.cuspira.com/auth/callback?code=1\";";
// A page that does not answer the script must still give way to the target.
const std::string kCallbackLeave = "leave:https://app.cuspira.com/auth/callback?code=1";
// Evaluation, leaving the page and focusing happen in this order whether or not the script
// succeeds. With two URLs only the first leaves a trace in the calls.
const HandlerRow kHandlerRows[] = {
    {"OneUrl",
     {"cuspira://auth/callback?code=1"},
     true,
     false,
     {kCallbackScript, kCallbackLeave, "focus"}},
    {"OnlyFirstOfTwo",
     {"cuspira://auth/callback?code=1", "cuspira://other/path"},
     true,
     false,
     {kCallbackScript, kCallbackLeave, "focus"}},
    {"FocusEvenWhenEvaluationFails",
     {"cuspira://auth/callback?code=1"},
     true,
     true,
     {kCallbackScript, kCallbackLeave, "focus"}},
    {"EmptyListDoesNothing", {}, true, false, {}},
    {"NoMainWindowDoesNothing", {"cuspira://auth/callback?code=1"}, false, false, {}},
};
INSTANTIATE_TEST_SUITE_P(Table, HandleDeepLinkTest, testing::ValuesIn(kHandlerRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The program hands the configuration's web app origin as the base: a base URL with a
// port keeps it, and the target is formed from the same parsed value the window loads.
TEST(HandleDeepLink, ConfiguredOriginIsTheBase) {
  const url::Url base = must_parse("http://app.cuspira.localhost:8080/");
  FakeWindow window;
  FakeFinder finder;
  finder.window = &window;
  // The base was parsed with a trailing slash, but the expected address has a single slash after
  // the port, so the origin must come without one.
  handle_deep_link({must_parse("cuspira://auth/cb")}, finder, base.origin());
  // Fatal, because reading the first entry of an empty list would be undefined behaviour.
  ASSERT_FALSE(window.calls.empty());
  EXPECT_EQ(window.calls[0],
            "eval:" + navigation_script("http://app.cuspira.localhost:8080/auth/cb"));
}

}  // namespace
}  // namespace cuspira
