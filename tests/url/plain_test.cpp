// The plain pass must give exactly what the full state machine gives for every input it
// accepts, and must decline whatever the state machine would change beyond lower-casing
// the host and dropping a default port.

#include "url/plain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "url/url.h"

namespace cuspira::url {
namespace {

// Same serialisation and the same component offsets.
::testing::AssertionResult same_record(const Url& a, const Url& b) {
  // The offsets are compared as well as the text, because two records can hold the same href and
  // still split it differently.
  const Url::Offsets& x = a.offsets();
  const Url::Offsets& y = b.offsets();
  const bool same =
      a.href() == b.href() && x.scheme_end == y.scheme_end &&
      x.username_start == y.username_start && x.username_end == y.username_end &&
      x.password_end == y.password_end && x.host_start == y.host_start &&
      x.host_end == y.host_end && x.port_end == y.port_end && x.path_start == y.path_start &&
      x.query_start == y.query_start && x.fragment_start == y.fragment_start && x.port == y.port &&
      x.has_host == y.has_host && x.opaque_path == y.opaque_path && x.special == y.special;
  if (same) return ::testing::AssertionSuccess();
  // Prints just the two hrefs, so a message showing equal texts means that an offset, the port or
  // a flag differs.
  return ::testing::AssertionFailure() << a.href() << " differs from " << b.href();
}

// When the plain pass accepts `input`, the state machine gives the same record (with
// and without `base`).
void expect_agrees(const std::string& input, const Url* base = nullptr) {
  // The plain pass takes no base. An address it accepts has to be absolute, so a base given to the
  // state machine must make no difference.
  auto plain = detail::parse_plain(input);
  // Declining is always allowed here, so the check works in one direction; rows with a null href
  // are what test that an input is declined.
  if (!plain) return;
  auto full = detail::parse_with_states(input, base);
  // A failed ASSERT leaves this helper but not the calling test, so the loops below go on to their
  // next input.
  ASSERT_TRUE(full.ok()) << "plain accepted what the parser refuses: " << input;
  EXPECT_TRUE(same_record(*plain, *full)) << "input: " << input;
}

// One address with the href the plain pass must give, or null where it must leave the input to the
// full parser.
struct Row {
  const char* name;
  const char* input;
  const char* href;  // nullptr: declined
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class PlainRows : public ::testing::TestWithParam<Row> {};

TEST_P(PlainRows, AcceptsOrDeclines) {
  const Row& row = GetParam();
  auto plain = detail::parse_plain(row.input);
  if (!row.href) {
    // The message is built only when the check fails, which is when `plain` holds a value to read.
    EXPECT_FALSE(plain) << plain->href();
    return;
  }
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->href(), row.href);
  // Ties the expected text to the state machine too, so a wrong href in a row cannot pass merely
  // because the plain pass shares the mistake.
  expect_agrees(row.input);
  // And parse() as a whole gives the same.
  auto url = parse(row.input);
  // Must hold before the record is read on the next line.
  ASSERT_TRUE(url.ok());
  EXPECT_TRUE(same_record(*url, *plain));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PlainRows,
    ::testing::Values(
        Row{"HostOnly", "https://www.sec.gov", "https://www.sec.gov/"},
        Row{"Path", "https://www.sec.gov/edgar.shtml", "https://www.sec.gov/edgar.shtml"},
        Row{"UpperCaseHost", "http://WWW.Example.COM/A/B", "http://www.example.com/A/B"},
        Row{"DefaultPortDropped", "https://a.example:443/x", "https://a.example/x"},
        Row{"OtherPortKept", "http://a.example:8080?q", "http://a.example:8080/?q"},
        Row{"QueryAndFragment", "https://a.example/p?x=1&y=%20#top?x#y",
            "https://a.example/p?x=1&y=%20#top?x#y"},
        Row{"EmptyQueryAndFragment", "https://a.example/?#", "https://a.example/?#"},
        Row{"FragmentRightAfterHost", "https://a.example#f", "https://a.example/#f"},
        Row{"HyphensInHost", "https://my-site.a-b.example/", "https://my-site.a-b.example/"},
        Row{"DigitsInHost", "https://3com.example9/", "https://3com.example9/"},
        Row{"SubDelimsInPath", "https://a.example/a;b=c/d,e!$&'()*+@:~",
            "https://a.example/a;b=c/d,e!$&'()*+@:~"},
        Row{"DotsInsideSegments", "https://a.example/v1.2/a..b/c.",
            "https://a.example/v1.2/a..b/c."},
        // Declined: the full parser would change or refuse these.
        Row{"UpperCaseScheme", "HTTPS://a.example/", nullptr},
        Row{"OtherScheme", "ftp://a.example/", nullptr},
        Row{"Credentials", "https://user:pw@a.example/", nullptr},
        Row{"Ipv4", "http://127.0.0.1/", nullptr},
        Row{"NumericLastLabel", "http://a.0x7f/", nullptr}, Row{"Ipv6", "http://[::1]/", nullptr},
        Row{"Punycode", "https://xn--bcher-kva.example/", nullptr},
        Row{"HyphensAtThreeAndFour", "https://ab--c.example/", nullptr},
        Row{"EmptyLabel", "https://a..example/", nullptr},
        Row{"LeadingDotInHost", "https://.a.example/", nullptr},
        Row{"TrailingDot", "https://a.example./", nullptr}, Row{"EmptyHost", "https:///x", nullptr},
        Row{"NonAsciiHost",
            "https://b\xC3\xBC"
            "cher.example/",
            nullptr},
        Row{"NonAsciiPath", "https://a.example/\xC3\xBC", nullptr},
        Row{"DotSegment", "https://a.example/a/../b", nullptr},
        Row{"ShortSegmentStartingWithDot", "https://a.example/..x/b", nullptr},
        Row{"EncodedDotSegment", "https://a.example/a/%2E%2e/b", nullptr},
        Row{"SingleDotSegment", "https://a.example/./b", nullptr},
        // Any segment starting with '.' or '%' is left to the full parser, dot segment or not.
        Row{"LongSegmentStartingWithDot", "https://a.example/.profile", nullptr},
        Row{"LongSegmentStartingWithPercent", "https://a.example/%41bcdefgh", nullptr},
        Row{"DoubleHyphenAnywhereInHost", "https://a--b.example/", nullptr},
        Row{"Backslash", "https://a.example\\x", nullptr},
        Row{"SpaceInPath", "https://a.example/a b", nullptr},
        Row{"TabInside", "https://a.exa\tmple/", nullptr},
        Row{"LeadingSpace", " https://a.example/", nullptr},
        Row{"TrailingNewline", "https://a.example/\n", nullptr},
        Row{"QuoteInQuery", "https://a.example/?a'b", nullptr},
        Row{"AngleInFragment", "https://a.example/#<x>", nullptr},
        Row{"CaretInPath", "https://a.example/a^b", nullptr},
        Row{"EmptyPort", "https://a.example:/", nullptr},
        Row{"PortLeadingZero", "https://a.example:0443/", nullptr},
        Row{"PortTooLarge", "https://a.example:65536/", nullptr},
        Row{"PortNotDigits", "https://a.example:8o/", nullptr},
        Row{"UnderscoreInHost", "https://a_b.example/", nullptr},
        Row{"PercentInHost", "https://a%41.example/", nullptr},
        Row{"NoSlashes", "https:a.example", nullptr},
        Row{"OneSlash", "https:/a.example", nullptr}));

// Every input of the conformance data that the plain pass accepts, with and without its
// base.
TEST(PlainAgreement, ConformanceInputs) {
  std::ifstream file(std::string(CUSPIRA_WPT_URL_DIR) + "/urltestdata.json");
  ASSERT_TRUE(file);
  // With exceptions switched off, broken JSON gives a discarded value, which the is_array check
  // below turns into a test failure.
  const auto data = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(data.is_array());
  int accepted = 0;
  for (const auto& c : data) {
    // Skips elements that are not test cases, such as plain strings between the objects.
    if (!c.is_object() || !c.contains("input")) continue;
    const std::string input = c["input"].get<std::string>();
    // Declared outside the branch so that the Url outlives it; the pointer passed to expect_agrees
    // refers to this object.
    std::optional<Url> base;
    if (c.contains("base") && c["base"].is_string()) {
      auto b = parse(c["base"].get<std::string>());
      // A base that does not parse is left out, and the input is then checked without one.
      if (b.ok()) base = *b;
    }
    if (detail::parse_plain(input)) ++accepted;
    expect_agrees(input);
    // Without a usable base this passes null and repeats the check above, which does no harm.
    expect_agrees(input, base ? &*base : nullptr);
  }
  // Guards against an empty success: if the plain pass declined all the data, expect_agrees would
  // compare nothing and still pass.
  EXPECT_GT(accepted, 0);
}

// Every one-byte change (any byte value at any position) of a few plain addresses.
TEST(PlainAgreement, EveryOneByteChange) {
  // Between them the seeds have upper case, a kept port, a default port before an empty fragment,
  // and incomplete percent sequences, so a changed byte lands next to different delimiters.
  const std::vector<std::string> seeds = {
      "https://Ab.c-d.example:8443/p/q.r;s=t?u=v&w#x",
      "http://a.b:80#",
      "https://x.y/%2/a.b/?%zz#%",
  };
  for (const auto& seed : seeds) {
    for (std::size_t i = 0; i <= seed.size(); ++i) {
      // An int, because an 8-bit counter would wrap before 256 and the loop would not end.
      for (int b = 0; b < 256; ++b) {
        std::string changed = seed;
        if (i < seed.size()) {
          changed[i] = static_cast<char>(b);
        } else {
          // There is no byte to replace at the end, so one is appended; the insertion below then
          // builds the same string.
          changed.push_back(static_cast<char>(b));
        }
        expect_agrees(changed);
        std::string inserted = seed;
        // Inserting at size() is valid. The count-and-character form also stores a zero byte,
        // which a C string could not carry.
        inserted.insert(i, 1, static_cast<char>(b));
        expect_agrees(inserted);
      }
    }
  }
}

}  // namespace
}  // namespace cuspira::url
