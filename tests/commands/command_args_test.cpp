// Reading command arguments, and the error texts a page developer sees for bad ones.
#include "shell/command_args.h"

#include <gtest/gtest.h>

namespace casement::commands {
namespace {

using nlohmann::json;

// Chooses which CommandArgs reader a row exercises. A new value needs its own case in read(), or
// its rows fall through to the return after the switch.
enum class Kind { kText, kOptionalText, kTextList, kInteger };

struct Row {
  const char* name;
  Kind kind;
  const char* body;      // JSON text; nullptr stands for a raw (bytes) body
  std::string expected;  // the value dumped as JSON, or "error: " + the error text
};
// GoogleTest finds this function through the namespace of Row and uses it to print a failing
// parameter by name instead of as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string read(const Row& row) {
  // For a raw body the JSON value is only a placeholder, since args is then given a null pointer.
  // Otherwise args gets this variable's address, so it is declared first and outlives args.
  json body = row.body ? json::parse(row.body) : json();
  CommandArgs args("normalize", row.body ? &body : nullptr);
  // Dumping as JSON keeps the types apart: the text /a appears in quotes, the integer 14 without
  // them.
  auto show = [](const auto& result) -> std::string {
    if (!result) return "error: " + result.error();
    return json(*result).dump();
  };
  switch (row.kind) {
    case Kind::kText:
      return show(args.text("path"));
    case Kind::kOptionalText: {
      // The result has two layers: the outer one says whether reading worked, the inner one
      // whether there was a value. A missing key or null gives "absent", while true is an error.
      auto result = args.optional_text("path");
      if (!result) return "error: " + result.error();
      return *result ? json(**result).dump() : "absent";
    }
    case Kind::kTextList:
      return show(args.text_list("path"));
    case Kind::kInteger:
      return show(args.integer("path"));
  }
  return "";
}

class Args : public testing::TestWithParam<Row> {};
TEST_P(Args, ReadsOrExplains) { EXPECT_EQ(read(GetParam()), GetParam().expected); }

// The names in this prefix come from read(), which asks for "path" and passes "normalize" to
// CommandArgs, so they must change together.
constexpr const char* kPrefix = "error: invalid args `path` for command `normalize`: ";

// Null counts as a missing key. One bad item rejects the whole list. An integer may be written as
// 14.0, but 1e300, far outside the 64-bit range, gets the same error text as 1.5.
INSTANTIATE_TEST_SUITE_P(
    Rows, Args,
    testing::Values(
        Row{"text", Kind::kText, R"({"path":"/a"})", R"("/a")"},
        Row{"text_missing", Kind::kText, "{}", std::string(kPrefix) + "missing required key path"},
        Row{"text_null", Kind::kText, R"({"path":null})",
            std::string(kPrefix) + "missing required key path"},
        Row{"text_wrong_type", Kind::kText, R"({"path":3})",
            std::string(kPrefix) + "expected a string, found a number"},
        Row{"body_not_object", Kind::kText, R"(["/a"])",
            std::string(kPrefix) + "command arguments must be a JSON object"},
        Row{"raw_body", Kind::kText, nullptr,
            std::string(kPrefix) + "command arguments must be a JSON object"},
        Row{"optional_absent", Kind::kOptionalText, "{}", "absent"},
        Row{"optional_null", Kind::kOptionalText, R"({"path":null})", "absent"},
        Row{"optional_present", Kind::kOptionalText, R"({"path":"x"})", R"("x")"},
        Row{"optional_wrong_type", Kind::kOptionalText, R"({"path":true})",
            std::string(kPrefix) + "expected a string, found a boolean"},
        Row{"list", Kind::kTextList, R"({"path":["a","b"]})", R"(["a","b"])"},
        Row{"list_empty", Kind::kTextList, R"({"path":[]})", "[]"},
        Row{"list_not_array", Kind::kTextList, R"({"path":"a"})",
            std::string(kPrefix) + "expected an array of strings, found a string"},
        Row{"list_bad_item", Kind::kTextList, R"({"path":["a",{}]})",
            std::string(kPrefix) + "expected an array of strings, found an item that is an object"},
        Row{"integer", Kind::kInteger, R"({"path":14})", "14"},
        Row{"integer_whole_float", Kind::kInteger, R"({"path":14.0})", "14"},
        Row{"integer_fraction", Kind::kInteger, R"({"path":1.5})",
            std::string(kPrefix) + "expected an integer, found a fractional number"},
        Row{"integer_huge_float", Kind::kInteger, R"({"path":1e300})",
            std::string(kPrefix) + "expected an integer, found a fractional number"},
        Row{"integer_text", Kind::kInteger, R"({"path":"14"})",
            std::string(kPrefix) + "expected an integer, found a string"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace casement::commands
