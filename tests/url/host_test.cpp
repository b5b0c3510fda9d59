// Address forms of the host parser: IPv4 number forms and IPv6 compression.

#include "url/host.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace cuspira::url::detail {
namespace {

// One parse_host call and its expected outcome; the name also serves as the test name.
struct HostCase {
  const char* name;
  const char* input;
  // Handed to parse_host to choose the opaque-host rules, under which "Ab" keeps its capital,
  // instead of the domain and IPv4 rules.
  bool opaque;
  std::optional<const char*> serialized;  // nullopt: failure
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class Hosts : public testing::TestWithParam<HostCase> {};

TEST_P(Hosts, ParseAndSerialize) {
  const HostCase& c = GetParam();
  std::string out;
  // A null error means success, with the serialised host in `out`; otherwise the error is a text
  // that can be printed.
  HostError err = parse_host(c.input, c.opaque, out);
  if (!c.serialized) {
    EXPECT_NE(err, nullptr) << "parsed as " << out;
    // For an input that must fail, the content of `out` is not checked.
    return;
  }
  ASSERT_EQ(err, nullptr) << err;
  EXPECT_EQ(out, *c.serialized);
}

INSTANTIATE_TEST_SUITE_P(
    Host, Hosts,
    testing::Values(HostCase{"Ipv4Decimal", "192.168.0.1", false, "192.168.0.1"},
                    HostCase{"Ipv4SingleNumber", "3232235521", false, "192.168.0.1"},
                    HostCase{"Ipv4OctalAndHexParts", "0300.0xa8.0.01", false, "192.168.0.1"},
                    HostCase{"Ipv4TrailingDot", "1.2.3.4.", false, "1.2.3.4"},
                    HostCase{"Ipv4LastPartFillsTheRest", "1.65535", false, "1.0.255.255"},
                    HostCase{"Ipv4LastPartTooLarge", "1.2.65536", false, std::nullopt},
                    HostCase{"Ipv4FiveParts", "1.2.3.4.5", false, std::nullopt},
                    HostCase{"Ipv4BadOctal", "1.2.3.09", false, std::nullopt},
                    HostCase{"EndsInHexNumber", "foo.0x", false, std::nullopt},
                    HostCase{"NumberNotLastIsADomain", "1.2.foo", false, "1.2.foo"},
                    HostCase{"Ipv6Compressed", "[1:0:0:0:0:0:0:1]", false, "[1::1]"},
                    HostCase{"Ipv6AllZero", "[0:0:0:0:0:0:0:0]", false, "[::]"},
                    HostCase{"Ipv6FirstLongestRun", "[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
                    HostCase{"Ipv6SingleZeroNotCompressed", "[1:0:2:3:4:5:6:7]", false,
                             "[1:0:2:3:4:5:6:7]"},
                    HostCase{"Ipv6WithIpv4", "[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]"},
                    HostCase{"Ipv6UpperHexLowered", "[ABCD::EF]", false, "[abcd::ef]"},
                    HostCase{"Ipv6TwoCompressions", "[1::2::3]", false, std::nullopt},
                    HostCase{"Ipv6TooManyPieces", "[1:2:3:4:5:6:7:8:9]", false, std::nullopt},
                    HostCase{"Ipv6Ipv4LeadingZero", "[::1.2.3.04]", false, std::nullopt},
                    HostCase{"Ipv6InOpaqueHost", "[::1]", true, "[::1]"},
                    HostCase{"OpaqueKeepsCaseAndEncodesControls", "Ab\x01%zz", true, "Ab%01%zz"},
                    HostCase{"OpaqueForbidsSpace", "a b", true, std::nullopt},
                    HostCase{"DomainPercentDecoded", "ex%41mple.com", false, "example.com"},
                    HostCase{"DomainPercentDecodedToForbidden", "a%2Fb", false, std::nullopt}),
    [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

}  // namespace
}  // namespace cuspira::url::detail
