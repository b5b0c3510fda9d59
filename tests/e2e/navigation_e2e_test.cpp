// What leaves the window and what stays: the navigation policy, the system launcher and
// the page integration script, seen from real pages in the real web view.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class NavigationE2e : public DesktopE2eTest {
 protected:
  // The first argument of every launcher call, in call order.
  std::vector<std::string> launched() const {
    std::vector<std::string> out;
    for (const json& call : launcher_calls()) {
      const json& args = call.value("args", json::array());
      out.push_back(args.size() == 1 ? args[0].get<std::string>()
                                     : "<" + std::to_string(args.size()) + " arguments>");
    }
    return out;
  }

  // How often `url` was handed to the launcher.
  long launches_of(const std::string& url) const {
    const auto all = launched();
    return std::count(all.begin(), all.end(), url);
  }

  // Everything the program wrote on its standard output and error in its first run.
  std::string program_output() const {
    std::ifstream in(run_dir() / "program-1.out", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Reads `pointer` from a report's body; null when absent.
json field(const json& report, const std::string& pointer) {
  const json::json_pointer p(pointer);
  const json& body = report["report"];
  return body.contains(p) ? body[p] : json();
}

struct FieldRow {
  const char* name;
  const char* pointer;
  json expected;
};

void expect_fields(const json& report, const std::vector<FieldRow>& rows) {
  for (const FieldRow& row : rows) {
    EXPECT_EQ(field(report, row.pointer), row.expected) << row.name << " (" << row.pointer << ")";
  }
}

TEST_F(NavigationE2e, DesktopFlagIsFixedHiddenAndPresentFromTheStart) {
  ASSERT_NO_FATAL_FAILURE(start_standin("nav-flag"));
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto checked = wait_for_report("flag-checked");
  ASSERT_TRUE(checked) << "the page never reported";
  expect_fields(*checked,
                {
                    {"defined before the page's first script", "/atStart", "object"},
                    {"flag value", "/flag", {{"version", "0.1.0"}, {"platform", "casement"}}},
                    {"exactly two fields", "/fieldOrder", {"version", "platform"}},
                    {"descriptor", "/descriptor",
                     {{"writable", false}, {"enumerable", false}, {"configurable", false}}},
                    {"not in Object.keys(window)", "/inObjectKeys", false},
                    {"not in for-in over window", "/inForIn", false},
                    {"plain assignment is ignored", "/sloppyAssign/value", true},
                    {"plain delete answers false", "/sloppyDelete/value/result", false},
                    {"plain delete keeps the flag", "/sloppyDelete/value/stillSame", true},
                    {"strict assignment throws", "/strictAssign/threw", "TypeError"},
                    {"strict delete throws", "/strictDelete/threw", "TypeError"},
                    {"still the same object after strict attempts", "/sameAfterStrict", true},
                    {"fields can be changed", "/fieldsWritable/value", "9.9.9/added"},
                    {"object not frozen", "/frozen", false},
                    {"no helper leaks into the page", "/leakedNames", json::array()},
                    {"frames get no flag", "/frameFlag", "undefined"},
                });
}

}  // namespace
}  // namespace cuspira::e2e
