// Composition of the page scripts: order, the protocol's names, and safe insertion of the
// invoke key and the labels.
#include "bridge/js/page_scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/protocol.h"
#include "js_page.h"

namespace cuspira::pagejs_test {
namespace {

namespace protocol = bridge::protocol;
using bridge::bridge_init_scripts;
using bridge::outside_link_click_script;

TEST(PageScripts, ComeInInjectionOrder) {
  const auto scripts = bridge_init_scripts(kTestKey, "main", "main");
  // A phrase that only the script at that position contains.
  const char* const kMarkers[] = {
      "marks the page as running inside",
      "Tells the page which window",
      "bridge's transport",
      "The bridge proper",
      "The event internals object",
      "Path separators",
      "Window dragging",
      "window.print()",
      "web inspector",
  };
  ASSERT_EQ(scripts.size(), std::size(kMarkers));
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_NE(scripts[i].find(kMarkers[i]), std::string::npos) << "script " << i;
  }
}

TEST(PageScripts, LeaveNoPlaceholderBehind) {
  auto scripts =
      bridge_init_scripts(kTestKey, "main", "main", bridge::InspectorHotKey::kCommandOptionI);
  scripts.emplace_back(outside_link_click_script());
  for (const std::string& script : scripts) {
    EXPECT_EQ(script.find("@@"), std::string::npos) << script.substr(0, 120);
  }
}

// Every page-facing name comes from bridge/protocol.h, written as a JSON string literal.
TEST(PageScripts, SpellTheShellNamesFromNamesHeader) {
  std::string all;
  for (const std::string& script : bridge_init_scripts(kTestKey, "main", "main")) all += script;
  const std::string_view kNames[] = {
      protocol::kShellFlag,       protocol::kInternals,         protocol::kPatternProperty,
      protocol::kEventInternals,  protocol::kToIpcKey,          protocol::kInvokeKeyField,
      protocol::kListenersObject, protocol::kListenersFunction, protocol::kConsolePrefix,
      protocol::kCallbackHeader,  protocol::kErrorHeader,       protocol::kInvokeKeyHeader,
      protocol::kResponseHeader,  bridge::kDragRegionAttribute,
  };
  for (std::string_view name : kNames) {
    EXPECT_NE(all.find("\"" + std::string(name) + "\""), std::string::npos) << name;
  }
  EXPECT_NE(std::string(outside_link_click_script())
                .find("\"" + std::string(protocol::kInternals) + "\""),
            std::string::npos);
}

TEST(PageScripts, ClickScriptIsOneSmallTextEndingInALineBreak) {
  const std::string_view script = outside_link_click_script();
  EXPECT_EQ(script.data(), outside_link_click_script().data());
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(script.back(), '\n');
  EXPECT_LT(script.size(), 2048u);
}

struct InsertedRow {
  const char* name;
  std::string key;
  std::string label;
  const char* key_json;    // the key as the page sends it, as JSON
  const char* label_json;  // the label as the page reads it back, as JSON
};

class InsertedText : public testing::TestWithParam<InsertedRow> {};

// Keys and labels are data, never code: whatever they hold, the scripts still run and the
// page reads back the same text.
TEST_P(InsertedText, StaysAStringLiteral) {
  const InsertedRow& row = GetParam();
  JsPage page;
  ASSERT_EQ(page.Load(bridge_init_scripts(row.key, row.label, "main")), "");
  EXPECT_EQ(page.Eval("__CASEMENT_INTERNALS__.metadata.currentWindow.label"), row.label_json);
  page.Eval("__CASEMENT_INTERNALS__.invoke('plugin:app|version')");
  EXPECT_EQ(page.Eval("requests[0].init.headers['Casement-Invoke-Key']"), row.key_json);
}

INSTANTIATE_TEST_SUITE_P(
    PageScripts, InsertedText,
    testing::Values(
        InsertedRow{"Plain", std::string(kTestKey), "main", "\"0aZ.-:+=^!/*?&<>()[]\"", "\"main\""},
        InsertedRow{"QuoteAndBackslash", "k\"\\", "a\"b\\c", "\"k\\\"\\\\\"", "\"a\\\"b\\\\c\""},
        InsertedRow{"ScriptBreakout", "\");throw 1;//", "'); throw 1; ('", "\"\\\");throw 1;//\"",
                    "\"'); throw 1; ('\""},
        InsertedRow{"LineSeparators", "k\n", "a\u2028b\nc", "\"k\\n\"", "\"a\u2028b\\nc\""},
        InsertedRow{"InvalidUtf8", "k\xff",
                    "a\xff"
                    "b",
                    "\"k\uFFFD\"", "\"a\uFFFDb\""},
        InsertedRow{"PlaceholderInsideKey", "ab@@INTERNALS@@cd", "@@WINDOW_LABEL@@",
                    "\"ab@@INTERNALS@@cd\"", "\"@@WINDOW_LABEL@@\""}),
    [](const testing::TestParamInfo<InsertedRow>& info) { return info.param.name; });

// The key as a scheme address's query: what the page's process compares must be what the
// address parsers on the way leave untouched, whatever the key holds.
TEST(PageScripts, KeyQueryEncodesEverythingButLettersAndDigits) {
  struct Row {
    const char* name;
    std::string key;
    std::string query;
  };
  const Row rows[] = {
      {"letters and digits", "aZ09", "aZ09"},
      {"the key of sixteen counting bytes", "009c61o!#m2NH?C3>iWS", "009c61o%21%23m2NH%3FC3%3EiWS"},
      {"address syntax", "/?#&=%", "%2F%3F%23%26%3D%25"},
      {"every other character of the alphabet", ".-:+^*<>()[]{}@$",
       "%2E%2D%3A%2B%5E%2A%3C%3E%28%29%5B%5D%7B%7D%40%24"},
      {"a byte past ASCII", "\xc3", "%C3"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(bridge::invoke_key_query(row.key), row.query) << row.name;
}

}  // namespace
}  // namespace cuspira::pagejs_test
