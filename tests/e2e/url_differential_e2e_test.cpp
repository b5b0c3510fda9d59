// The engine's URL parser against ours: a page in the real web view parses inputs with
// the engine's own `new URL(input, base)` (pages/urldiff.html), and every answer is
// compared with `url::parse` on validity, on the host and on the whole serialisation.
// The navigation policy reads addresses with our parser, so a host on which the two
// disagree is an address whose allowed-host check would go wrong.
//
// Two sets of inputs: every parsing case and every domain of the web-platform-tests URL
// data kept in tests/url/data/, and a corpus of real web URLs named by the environment
// variable CUSPIRA_URL_CORPUS (a file of one URL a line, not part of the project; that
// test skips without it).
// For the conformance cases the data's expectation decides who is right: where the engine
// alone leaves it, the case is listed as the engine's own deviation and does not fail the
// test; any other disagreement does. Every disagreement is printed in a table.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "url/url.h"

namespace cuspira::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

// One input: the text, its base (when it has one), and what the conformance data expects
// of it (absent for corpus lines).
struct Expectation {
  bool valid = false;
  std::optional<std::string> hostname, href;
};
struct Case {
  std::string where;  // "urltestdata.json #12", "kasztp.txt:40"
  std::string input;
  std::optional<std::string> base;
  std::optional<Expectation> expected;
};

// What one parser made of an input.
struct Outcome {
  bool valid = false;
  std::string hostname, href;
};

Outcome ours(const Case& c) {
  std::optional<url::Url> base;
  if (c.base) {
    base = url::parse_optional(*c.base);
    if (!base) return {};
  }
  auto parsed = url::parse(c.input, base ? &*base : nullptr);
  if (!parsed.ok()) return {};
  return {true, std::string(parsed->hostname()), std::string(parsed->href())};
}

Outcome from_row(const json& row) {
  if (!row.is_array() || row.empty() || row[0] != 1 || row.size() != 3) return {};
  return {true, row[1].get<std::string>(), row[2].get<std::string>()};
}

// The data's expectation as an outcome, for the fields it names.
bool meets(const Outcome& o, const Expectation& e) {
  if (o.valid != e.valid) return false;
  if (!o.valid) return true;
  return (!e.hostname || *e.hostname == o.hostname) && (!e.href || *e.href == o.href);
}

std::string quoted(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string shown(const Outcome& o) {
  return o.valid ? "host " + quoted(o.hostname) + ", href " + quoted(o.href) : "fails";
}

std::string shown(const Expectation& e) {
  if (!e.valid) return "fails";
  std::string text;
  if (e.hostname) text += "host " + quoted(*e.hostname);
  if (e.href) text += (text.empty() ? "" : ", ") + std::string("href ") + quoted(*e.href);
  return text;
}

std::vector<Case> wpt_cases() {
  std::vector<Case> cases;
  const std::string path = std::string(CUSPIRA_WPT_URL_DIR) + "/urltestdata.json";
  std::ifstream file(path);
  const json data = json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded() || !data.is_array()) {
    ADD_FAILURE() << "cannot read the URL conformance data " << path;
    return cases;
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    const json& c = data[i];
    if (c.is_string()) continue;  // a comment
    Case one{"urltestdata.json #" + std::to_string(i), c["input"].get<std::string>(), {}, {}};
    if (c.contains("base") && c["base"].is_string()) one.base = c["base"].get<std::string>();
    Expectation e;
    e.valid = !c.value("failure", false);
    if (e.valid && c.contains("hostname")) e.hostname = c["hostname"].get<std::string>();
    if (e.valid && c.contains("href")) e.href = c["href"].get<std::string>();
    one.expected = e;
    cases.push_back(std::move(one));
  }
  return cases;
}

// Every domain of toascii.json, as the host of an https address ("https://" + domain +
// "/x", as tests/url/wpt_test.cpp reads them).
std::vector<Case> wpt_domain_cases() {
  std::vector<Case> cases;
  const std::string path = std::string(CUSPIRA_WPT_URL_DIR) + "/toascii.json";
  std::ifstream file(path);
  const json data = json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded() || !data.is_array()) {
    ADD_FAILURE() << "cannot read the domain conformance data " << path;
    return cases;
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    const json& c = data[i];
    if (c.is_string()) continue;  // a comment
    Expectation e;
    e.valid = !c["output"].is_null();
    if (e.valid) e.hostname = c["output"].get<std::string>();
    cases.push_back({"toascii.json #" + std::to_string(i),
                     "https://" + c["input"].get<std::string>() + "/x",
                     {},
                     e});
  }
  return cases;
}

// The corpus named by CUSPIRA_URL_CORPUS, if any.
const char* corpus_path() { return std::getenv("CUSPIRA_URL_CORPUS"); }

// The corpus lines (without the first line's byte-order mark), or nothing when no
// readable corpus is named.
std::optional<std::vector<Case>> corpus_cases() {
  const char* path = corpus_path();
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::vector<Case> cases;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (line.empty()) continue;
    cases.push_back({"kasztp.txt:" + std::to_string(number), line, {}, {}});
  }
  return cases;
}

enum class Kind { kValidity, kHost, kHref };
const char* name_of(Kind k) {
  switch (k) {
    case Kind::kValidity:
      return "validity";
    case Kind::kHost:
      return "host";
    case Kind::kHref:
      return "href";
  }
  return "?";
}

struct Disagreement {
  Kind kind;
  bool engine_deviates;  // the conformance data sides with our parser
  const Case* c;
  Outcome engine, mine;
};

class UrlDifferentialE2e : public DesktopE2eTest {
 protected:
  // Has the engine parse every case in the real web view; one outcome per case, in order
  // (none when the page did not answer them all).
  std::optional<std::vector<Outcome>> engine_outcomes(const std::vector<Case>& cases) {
    // A pages folder of this test's own: the page and the helper script from the
    // repository, and the inputs.
    const fs::path pages = run_dir() / "pages";
    fs::create_directories(pages);
    for (const char* name : {"urldiff.html", "e2e.js"}) {
      fs::copy_file(fs::path(CUSPIRA_E2E_PAGES_DIR) / name, pages / name);
    }
    json inputs = json::array();
    for (const Case& c : cases) inputs.push_back({c.input, c.base ? json(*c.base) : json()});
    std::ofstream(pages / "urldiff-inputs.json") << inputs.dump();

    start_standin("urldiff", {"--pages", pages.string()});
    if (HasFatalFailure()) return std::nullopt;
    start_program();
    if (HasFatalFailure()) return std::nullopt;
    auto done = wait_for_report("urldiff-done", milliseconds(120000));
    if (!done) {
      ADD_FAILURE() << "the page never finished";
      return std::nullopt;
    }
    const json& body = (*done)["report"];
    if (body.contains("thrown")) {
      ADD_FAILURE() << "the page failed: " << body["thrown"];
      return std::nullopt;
    }
    std::vector<std::optional<Outcome>> rows(cases.size());
    for (const json& r : reports()) {
      const json& report = r["report"];
      if (report.value("kind", "") != "urldiff-rows") continue;
      std::size_t at = report["from"].get<std::size_t>();
      for (const json& row : report["rows"]) {
        if (at < rows.size()) rows[at] = from_row(row);
        ++at;
      }
    }
    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i]) {
        ADD_FAILURE() << "no answer from the page for " << cases[i].where;
        return std::nullopt;
      }
      outcomes.push_back(*rows[i]);
    }
    EXPECT_EQ(body.value("count", std::size_t{0}), cases.size());
    return outcomes;
  }

  // Compares the engine's outcomes with ours, prints the table of disagreements and fails
  // the test for each one the engine is not known to get wrong.
  void compare(const std::string& title, const std::vector<Case>& cases,
               const std::vector<Outcome>& engine) {
    std::vector<Disagreement> found;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const Outcome mine = ours(c);
      const Outcome& theirs = engine[i];
      std::optional<Kind> kind;
      if (mine.valid != theirs.valid) {
        kind = Kind::kValidity;
      } else if (mine.valid && mine.hostname != theirs.hostname) {
        kind = Kind::kHost;
      } else if (mine.valid && mine.href != theirs.href) {
        kind = Kind::kHref;
      }
      if (!kind) continue;
      const bool engine_deviates =
          c.expected && meets(mine, *c.expected) && !meets(theirs, *c.expected);
      found.push_back({*kind, engine_deviates, &c, theirs, mine});
    }

    std::map<std::pair<int, bool>, int> counts;
    for (const Disagreement& d : found) ++counts[{static_cast<int>(d.kind), d.engine_deviates}];
    std::ostringstream out;
    out << "\n"
        << title << ": " << cases.size() << " inputs, " << found.size()
        << " disagreements between the engine and our parser\n";
    out << "| kind     | the engine's own deviation | ours or unknown |\n"
        << "|----------|----------------------------|-----------------|\n";
    for (Kind k : {Kind::kValidity, Kind::kHost, Kind::kHref}) {
      char line[96];
      std::snprintf(line, sizeof line, "| %-8s | %26d | %15d |\n", name_of(k),
                    counts[{static_cast<int>(k), true}], counts[{static_cast<int>(k), false}]);
      out << line;
    }
    for (const Disagreement& d : found) {
      out << "- " << d.c->where << " [" << name_of(d.kind) << ", "
          << (d.engine_deviates ? "the engine deviates" : "NOT EXPLAINED") << "] input "
          << quoted(d.c->input);
      if (d.c->base) out << " base " << quoted(*d.c->base);
      out << "\n    engine: " << shown(d.engine) << "\n    ours:   " << shown(d.mine) << "\n";
      if (d.c->expected) out << "    data:   " << shown(*d.c->expected) << "\n";
    }
    std::cout << out.str() << std::flush;

    for (const Disagreement& d : found) {
      EXPECT_TRUE(d.engine_deviates)
          << d.c->where << ": the engine and our parser disagree on " << name_of(d.kind) << " of "
          << quoted(d.c->input) << " (engine: " << shown(d.engine) << "; ours: " << shown(d.mine)
          << ")";
    }
  }
};

TEST_F(UrlDifferentialE2e, EngineAndOurParserAgreeOnTheConformanceInputs) {
  std::vector<Case> cases = wpt_cases();
  for (Case& c : wpt_domain_cases()) cases.push_back(std::move(c));
  ASSERT_FALSE(cases.empty());
  auto engine = engine_outcomes(cases);
  ASSERT_TRUE(engine);
  compare("urltestdata.json and toascii.json", cases, *engine);
}

TEST_F(UrlDifferentialE2e, EngineAndOurParserAgreeOnTheUrlCorpus) {
  auto cases = corpus_cases();
  if (!cases) {
    GTEST_SKIP() << "no URL corpus: CUSPIRA_URL_CORPUS names no readable file (the "
                    "corpus is not part of the project)";
  }
  ASSERT_FALSE(cases->empty());
  auto engine = engine_outcomes(*cases);
  ASSERT_TRUE(engine);
  compare(fs::path(corpus_path()).filename().string(), *cases, *engine);
}

}  // namespace
}  // namespace cuspira::e2e
