// Runs the web-platform-tests URL data against the parser: every parsing case of
// urltestdata.json and every domain of toascii.json.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url/url.h"

namespace cuspira::url {
namespace {

using nlohmann::json;

// Loads one data file; a missing or unreadable file fails the calling test.
std::optional<json> load(const std::string& name) {
  // Every way of failing records a test failure here and returns nullopt, so a caller only has to
  // return when it gets nothing.
  const std::string path = std::string(CUSPIRA_WPT_URL_DIR) + "/" + name;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << "URL conformance data not found: " << path
                  << " (tests/url/data/ of the repository)";
    return std::nullopt;
  }
  // With exceptions off, malformed JSON comes back as a discarded value instead of throwing, so
  // the check below handles bad syntax and a wrong top-level type together.
  json data = json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded() || !data.is_array()) {
    ADD_FAILURE() << "not a JSON array: " << path;
    return std::nullopt;
  }
  return data;
}

std::string port_of(const Url& u) { return std::string(u.port_text()); }

// Compares every URL API attribute the case names with what the parser produced.
void expect_attributes(const json& c, const Url& u) {
  // Each value is held as text, the port included, so one loop can compare them all with the
  // strings in the data.
  struct Attr {
    const char* name;
    std::string actual;
  };
  const Attr attrs[] = {
      {"href", std::string(u.href())},
      {"protocol", u.protocol()},
      {"username", std::string(u.username())},
      {"password", std::string(u.password())},
      {"host", u.host()},
      {"hostname", std::string(u.hostname())},
      {"port", port_of(u)},
      {"pathname", std::string(u.pathname())},
      {"search", std::string(u.search())},
      {"hash", std::string(u.hash())},
      {"origin", u.origin()},
  };
  for (const Attr& a : attrs) {
    // An attribute the case leaves out is skipped rather than treated as empty.
    if (c.contains(a.name)) {
      EXPECT_EQ(a.actual, c[a.name].get<std::string>()) << a.name;
    }
  }
}

// Each case is parsed against its optional base. One marked as a failure must be rejected with a
// non-empty error; any other must match its listed attributes and survive a second parse. Failures
// are non-fatal, so one bad case does not hide the rest.
TEST(WptUrlTestData, EveryCaseParsesAsExpected) {
  auto data = load("urltestdata.json");
  if (!data) return;
  int ran = 0, with_base = 0, failures = 0;
  for (const json& c : *data) {
    if (c.is_string()) continue;  // a comment
    const std::string input = c["input"].get<std::string>();
    SCOPED_TRACE("input: " + input);
    std::optional<Url> base;
    // An absent or null base leaves the optional empty, and the input is then parsed on its own.
    if (c.contains("base") && c["base"].is_string()) {
      base = parse_optional(c["base"].get<std::string>());
      ++with_base;
      if (!base) {
        ADD_FAILURE() << "base does not parse: " << c["base"];
        continue;
      }
    }
    ++ran;
    // The pointer refers to the local optional, which lives until the end of this iteration.
    auto result = parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      ++failures;
      EXPECT_FALSE(result.ok()) << "parsed as " << (result.ok() ? result->href() : "");
      if (!result.ok()) {
        EXPECT_FALSE(result.error().empty());
      }
      continue;
    }
    if (!result.ok()) {
      ADD_FAILURE() << "failed: " << result.error();
      continue;
    }
    expect_attributes(c, *result);
    // The serialisation is a fixed point of the parser.
    auto again = parse(result->href());
    EXPECT_TRUE(again.ok() && again->href() == result->href()) << "reparse of " << result->href();
  }
  std::cout << "urltestdata.json: ran " << ran << " cases (" << with_base << " with a base, "
            << failures << " expected failures)\n";
  // An array that is empty or holds only comment strings would otherwise pass without testing
  // anything.
  EXPECT_GT(ran, 0);
}

// Each domain is checked by two routes, as the host of an https URL and through domain_to_ascii,
// and both must give the same expected text.
TEST(WptToAscii, EveryDomainMapsAsExpected) {
  auto data = load("toascii.json");
  if (!data) return;
  int ran = 0;
  for (const json& c : *data) {
    if (c.is_string()) continue;
    const std::string input = c["input"].get<std::string>();
    SCOPED_TRACE("input: " + input);
    ++ran;
    // As a host of a special URL.
    auto result = parse("https://" + input + "/x");
    // A null output marks a domain that must be rejected; for these only the URL route is checked.
    if (c["output"].is_null()) {
      EXPECT_FALSE(result.ok()) << "parsed as " << (result.ok() ? result->href() : "");
      continue;
    }
    const std::string expected = c["output"].get<std::string>();
    if (!result.ok()) {
      ADD_FAILURE() << "failed: " << result.error();
      continue;
    }
    // No port is given, so host and hostname must be equal.
    EXPECT_EQ(result->host(), expected);
    EXPECT_EQ(result->hostname(), expected);
    // An unchanged path shows that no part of the input was taken as the start of a path, query or
    // fragment.
    EXPECT_EQ(result->pathname(), "/x");
    // And through domain to ASCII directly.
    auto ascii = domain_to_ascii(input);
    EXPECT_TRUE(ascii.ok() && *ascii == expected) << (ascii.ok() ? *ascii : ascii.error());
  }
  std::cout << "toascii.json: ran " << ran << " cases\n";
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace cuspira::url
