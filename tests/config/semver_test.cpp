/*
 * Checks how SemVer reads, prints and compares version texts, mostly through tables of rows fed to
 * parameterised tests. Accepted texts must split into the listed parts and print back unchanged,
 * and rejected ones must come with a reason. Ordered pairs must compare consistently from either
 * side, and build metadata must not count in a comparison. A new case is usually one more row in
 * the matching table.
 */
#include <gtest/gtest.h>

#include <compare>
#include <ostream>
#include <string>

#include "config/app_config.h"

namespace cuspira::config {
namespace {

// An absent pre-release or build part is written as an empty string, not null, because the test
// compares these fields as text.
struct ParseRow {
  const char* name;
  const char* text;
  std::uint64_t major, minor, patch;
  const char* pre_release;
  const char* build;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseRow; without it a failure would dump the row's raw bytes.
void PrintTo(const ParseRow& row, std::ostream* os) { *os << row.name; }

class SemVerParse : public testing::TestWithParam<ParseRow> {};

TEST_P(SemVerParse, SplitsIntoPartsAndPrintsBack) {
  const ParseRow& row = GetParam();
  auto v = SemVer::parse(row.text);
  // Stops the test here on a failed parse, as the lines below read the parsed value.
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->major, row.major);
  EXPECT_EQ(v->minor, row.minor);
  EXPECT_EQ(v->patch, row.patch);
  EXPECT_EQ(v->pre_release, row.pre_release);
  EXPECT_EQ(v->build_metadata, row.build);
  // The round trip must be exact, so a row's text has to be in the form to_string() prints.
  EXPECT_EQ(v->to_string(), row.text);
}

// The last argument turns each row's name into part of the test name, so names must be unique
// within the table and free of spaces and punctuation. The MaxUint64 row is 2^64 - 1, the largest
// number a part can hold.
INSTANTIATE_TEST_SUITE_P(
    Valid, SemVerParse,
    testing::Values(
        ParseRow{"Plain", "0.1.0", 0, 1, 0, "", ""},
        ParseRow{"PreRelease", "1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
        ParseRow{"BuildOnly", "1.2.3+20130313144700", 1, 2, 3, "", "20130313144700"},
        ParseRow{"PreAndBuild", "1.0.0-beta+exp.sha.5114f85", 1, 0, 0, "beta", "exp.sha.5114f85"},
        ParseRow{"HyphensInIdentifiers", "1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
        ParseRow{"BuildLeadingZeroAllowed", "1.0.0+001", 1, 0, 0, "", "001"},
        ParseRow{"MaxUint64", "18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidRow {
  const char* name;
  // A view rather than a C string, so that a row can contain a zero byte. NulByte passes length 6
  // explicitly; measured up to its zero it would be "1.2.3", which is valid.
  std::string_view text;
};

void PrintTo(const InvalidRow& row, std::ostream* os) { *os << row.name; }

class SemVerInvalid : public testing::TestWithParam<InvalidRow> {};

TEST_P(SemVerInvalid, IsRejectedWithAReason) {
  auto v = SemVer::parse(GetParam().text);
  ASSERT_FALSE(v.ok());
  EXPECT_FALSE(v.error().empty());
}

// Several rows sit just past an accepted case: Overflow is one more than MaxUint64, and "1.2.3-01"
// is refused for its leading zero while the build part of "1.0.0+001" may have one.
INSTANTIATE_TEST_SUITE_P(
    Invalid, SemVerInvalid,
    testing::Values(InvalidRow{"Empty", ""}, InvalidRow{"TwoParts", "1.2"},
                    InvalidRow{"FourParts", "1.2.3.4"}, InvalidRow{"LeadingZero", "01.2.3"},
                    InvalidRow{"VPrefix", "v1.2.3"}, InvalidRow{"EmptyPart", "1..3"},
                    InvalidRow{"Spaces", " 1.2.3"}, InvalidRow{"Negative", "-1.2.3"},
                    InvalidRow{"EmptyPreRelease", "1.2.3-"},
                    InvalidRow{"EmptyPreIdentifier", "1.2.3-alpha..1"},
                    InvalidRow{"PreLeadingZero", "1.2.3-01"}, InvalidRow{"EmptyBuild", "1.2.3+"},
                    InvalidRow{"BadCharInBuild", "1.2.3+a_b"},
                    InvalidRow{"Overflow", "18446744073709551616.0.0"},
                    InvalidRow{"NulByte", std::string_view("1.2.3\0", 6)}),
    [](const auto& info) { return std::string(info.param.name); });

// Both texts must parse, and lower must rank strictly below higher. In LongNumericIds the
// identifiers exceed 64 bits: twenty nines against 10^20, so neither a uint64 conversion nor a
// plain text comparison would order them correctly.
struct OrderRow {
  const char* name;
  const char* lower;
  const char* higher;
};

void PrintTo(const OrderRow& row, std::ostream* os) { *os << row.name; }

class SemVerOrder : public testing::TestWithParam<OrderRow> {};

TEST_P(SemVerOrder, LowerHasLowerPrecedenceBothWays) {
  auto a = SemVer::parse(GetParam().lower);
  auto b = SemVer::parse(GetParam().higher);
  ASSERT_TRUE(a.ok() && b.ok());
  // Swapping the operands catches a comparison that is right in one direction only.
  EXPECT_TRUE(*a < *b);
  EXPECT_TRUE(*b > *a);
  EXPECT_FALSE(*a == *b);
}

// The chain from the semantic versioning rules, plus numeric (not textual) comparison.
INSTANTIATE_TEST_SUITE_P(
    Precedence, SemVerOrder,
    testing::Values(OrderRow{"PatchUp", "0.1.0", "0.1.1"}, OrderRow{"MinorUp", "0.1.0", "0.2.0"},
                    OrderRow{"MinorBeatsPatch", "0.1.9", "0.2.0"},
                    OrderRow{"NumericNotTextual", "1.9.0", "1.10.0"},
                    OrderRow{"PreBelowRelease", "1.0.0-rc.1", "1.0.0"},
                    OrderRow{"AlphaBelowAlpha1", "1.0.0-alpha", "1.0.0-alpha.1"},
                    OrderRow{"NumericBelowAlnum", "1.0.0-alpha.1", "1.0.0-alpha.beta"},
                    OrderRow{"AlnumAscii", "1.0.0-alpha.beta", "1.0.0-beta"},
                    OrderRow{"PreNumericByValue", "1.0.0-beta.2", "1.0.0-beta.11"},
                    OrderRow{"BetaBelowRc", "1.0.0-beta.11", "1.0.0-rc.1"},
                    OrderRow{"LongNumericIds", "1.0.0-99999999999999999999",
                             "1.0.0-100000000000000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SemVerEquality, BuildMetadataDoesNotAffectPrecedence) {
  auto a = SemVer::parse("0.1.0");
  auto b = SemVer::parse("0.1.0+build.7");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(*a == *b);
  // The three-way result must agree with ==, or sorting and equality would disagree about the same
  // two versions.
  EXPECT_EQ(*a <=> *b, std::strong_ordering::equal);
  EXPECT_TRUE(*a == *SemVer::parse("0.1.0"));
}

}  // namespace
}  // namespace cuspira::config
