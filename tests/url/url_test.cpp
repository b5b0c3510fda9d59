// The URL properties the rest of the program relies on: hosts of the schemes it
// meets, ports, the program's own scheme, queries, case and IDN handling, bad input.

#include "url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace cuspira::url {
namespace {

// One address with the value expected from each accessor of the parsed Url.
struct ComponentCase {
  const char* name;
  const char* input;
  const char* href;
  bool has_host;
  const char* hostname;
  // The hostname plus ":" and the port when the port is kept, so the two differ in rows such as
  // NonDefaultPortInHostOnly.
  const char* host;
  // Empty both when the address has no port and when it names the default port of its scheme.
  std::optional<std::uint16_t> port;
  const char* pathname;
  bool opaque_path;
  std::optional<const char*> query;  // nullopt: no query
};
void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }

class Components : public testing::TestWithParam<ComponentCase> {};

TEST_P(Components, MatchTheRecord) {
  const ComponentCase& c = GetParam();
  auto u = parse(c.input);
  // The accessors below need a parsed value, so a refusal ends the test here with its reason.
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->href(), c.href);
  EXPECT_EQ(u->has_host(), c.has_host);
  EXPECT_EQ(u->hostname(), c.hostname);
  EXPECT_EQ(u->host(), c.host);
  EXPECT_EQ(u->port(), c.port);
  // The text form must be empty when there is no port, not "0".
  EXPECT_EQ(u->port_text(), c.port ? std::to_string(*c.port) : "");
  EXPECT_EQ(u->pathname(), c.pathname);
  EXPECT_EQ(u->has_opaque_path(), c.opaque_path);
  EXPECT_EQ(u->has_query(), c.query.has_value());
  // An absent query and an empty one both read as "", so has_query() above is what tells "/p?"
  // from "/p".
  EXPECT_EQ(u->query(), c.query.value_or(""));
  // The serialisation parses back to itself.
  auto again = parse(u->href());
  ASSERT_TRUE(again.ok());
  // Shows that the normalised form is stable: parsing it again changes nothing more.
  EXPECT_EQ(again->href(), u->href());
}

// Port "080" is read as 80 and dropped for http, while 443 on http stays because it is not that
// scheme's default. In "/a/./b/%2E%2e/c/.." the encoded dots remove b and the final ".." removes
// c, leaving "/a/". "C|" becomes "C:" and survives both ".." steps. The "/." in
// "web+demo:/.//not-a-host/" is kept in the href but not in the pathname; without it the text
// would parse back with not-a-host as its host.
INSTANTIATE_TEST_SUITE_P(
    Url, Components,
    testing::Values(
        ComponentCase{"MailtoHasNoHost", "mailto:someone@example.com", "mailto:someone@example.com",
                      false, "", "", std::nullopt, "someone@example.com", true, std::nullopt},
        ComponentCase{"TelHasNoHost", "tel:+1-555-0100", "tel:+1-555-0100", false, "", "",
                      std::nullopt, "+1-555-0100", true, std::nullopt},
        ComponentCase{"TrailingDotHostKept", "https://app.cuspira.com./x",
                      "https://app.cuspira.com./x", true, "app.cuspira.com.", "app.cuspira.com.",
                      std::nullopt, "/x", false, std::nullopt},
        ComponentCase{"NonDefaultPortInHostOnly", "https://app.cuspira.com:8443/",
                      "https://app.cuspira.com:8443/", true, "app.cuspira.com",
                      "app.cuspira.com:8443", 8443, "/", false, std::nullopt},
        ComponentCase{"DefaultHttpsPortDropped", "https://app.cuspira.com:443/a",
                      "https://app.cuspira.com/a", true, "app.cuspira.com", "app.cuspira.com",
                      std::nullopt, "/a", false, std::nullopt},
        ComponentCase{"DefaultHttpPortDropped", "http://app.cuspira.localhost:080",
                      "http://app.cuspira.localhost/", true, "app.cuspira.localhost",
                      "app.cuspira.localhost", std::nullopt, "/", false, std::nullopt},
        ComponentCase{"HttpsPortOnHttpKept", "http://h:443/", "http://h:443/", true, "h", "h:443",
                      443, "/", false, std::nullopt},
        ComponentCase{"DeepLinkWithAuthority", "cuspira://auth/callback?code=1",
                      "cuspira://auth/callback?code=1", true, "auth", "auth", std::nullopt,
                      "/callback", false, "code=1"},
        ComponentCase{"DeepLinkWithoutAuthority", "cuspira:desktop-auth/start",
                      "cuspira:desktop-auth/start", false, "", "", std::nullopt,
                      "desktop-auth/start", true, std::nullopt},
        ComponentCase{"DeepLinkEmptyHost", "cuspira:///x", "cuspira:///x", true, "", "",
                      std::nullopt, "/x", false, std::nullopt},
        ComponentCase{"EmptyQueryIsAQuery", "https://a.example/p?", "https://a.example/p?", true,
                      "a.example", "a.example", std::nullopt, "/p", false, ""},
        ComponentCase{"NoQuery", "https://a.example/p#?", "https://a.example/p#?", true,
                      "a.example", "a.example", std::nullopt, "/p", false, std::nullopt},
        ComponentCase{"UpperCaseHostLowered", "HTTPS://App.CUSPIRA.com/Sign-In",
                      "https://app.cuspira.com/Sign-In", true, "app.cuspira.com", "app.cuspira.com",
                      std::nullopt, "/Sign-In", false, std::nullopt},
        ComponentCase{"IdnHostPunycoded", "https://Bücher.example/",
                      "https://xn--bcher-kva.example/", true, "xn--bcher-kva.example",
                      "xn--bcher-kva.example", std::nullopt, "/", false, std::nullopt},
        ComponentCase{"RootPathAdded", "https://app.cuspira.com", "https://app.cuspira.com/", true,
                      "app.cuspira.com", "app.cuspira.com", std::nullopt, "/", false, std::nullopt},
        ComponentCase{"Ipv6HostInBrackets", "http://[0:0::1]:8080/x", "http://[::1]:8080/x", true,
                      "[::1]", "[::1]:8080", 8080, "/x", false, std::nullopt},
        ComponentCase{"Ipv4ShortHexForm", "http://0x7f.1/", "http://127.0.0.1/", true, "127.0.0.1",
                      "127.0.0.1", std::nullopt, "/", false, std::nullopt},
        ComponentCase{"DotSegmentsAndEncodedDots", "https://h/a/./b/%2E%2e/c/..", "https://h/a/",
                      true, "h", "h", std::nullopt, "/a/", false, std::nullopt},
        ComponentCase{"WindowsDriveLetterKeptByDotDot", "file:///C|/../../x", "file:///C:/x", true,
                      "", "", std::nullopt, "/C:/x", false, std::nullopt},
        ComponentCase{"EmptyFirstSegmentWithoutHost", "web+demo:/.//not-a-host/",
                      "web+demo:/.//not-a-host/", false, "", "", std::nullopt, "//not-a-host/",
                      false, std::nullopt}),
    [](const testing::TestParamInfo<ComponentCase>& info) { return info.param.name; });

// An input that must be refused when no base is given.
struct FailureCase {
  const char* name;
  // A std::string and not a C string, because the NulInInput row holds a zero byte in its middle.
  std::string input;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, AreValuesWithAReason) {
  auto u = parse(GetParam().input);
  // The href is read for the message only if parsing wrongly succeeded, which is when there is
  // one.
  EXPECT_FALSE(u.ok()) << u->href();
  // EXPECT lets the test run on after a failure, so the error is read only from a result that has
  // one.
  if (!u.ok()) {
    EXPECT_FALSE(u.error().empty());
  }
  // parse_optional must refuse the same inputs, with an empty optional in place of a reason.
  EXPECT_FALSE(parse_optional(GetParam().input).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Url, Failures,
    testing::Values(FailureCase{"Empty", ""}, FailureCase{"OnlySpaces", " \t\n "},
                    FailureCase{"RelativeWithoutBase", "/callback?code=1"},
                    FailureCase{"SpecialWithoutHost", "https://"},
                    FailureCase{"SpaceInHost", "https://exa mple.com/"},
                    FailureCase{"UnclosedIpv6", "http://[::1/"},
                    FailureCase{"Ipv4PartTooLarge", "http://1.2.3.256/"},
                    FailureCase{"PortTooLarge", "http://h:65536/"},
                    FailureCase{"PortNotDigits", "http://h:8o/"},
                    FailureCase{"CredentialsWithoutHost", "http://user@/"},
                    FailureCase{"InvalidUtf8InHost", "http://\xFF/"},
                    FailureCase{"PercentEncodedBadByteInHost", "http://a%FFb/"},
                    FailureCase{"BidiRuleBroken",
                                "https://\xD9\x8A"
                                "a/"},
                    FailureCase{"NulInInput", std::string("http://a\0b/", 11)},
                    FailureCase{"ForbiddenInOpaqueHost", "cuspira://a<b/"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// An input with raw bytes in its path, query or fragment and the percent-encoded href expected for
// it.
struct Utf8Case {
  const char* name;
  std::string input;
  const char* href;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class InvalidUtf8 : public testing::TestWithParam<Utf8Case> {};

// Bad bytes outside the host do not make parsing fail, unlike InvalidUtf8InHost in the table
// above.
TEST_P(InvalidUtf8, BecomesEncodedReplacementCharacters) {
  auto u = parse(GetParam().input);
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->href(), GetParam().href);
}

// The percent-encoded UTF-8 bytes of U+FFFD. As a string literal it joins its neighbours in the
// table, and it is undefined again right after.
#define FFFD "%EF%BF%BD"
// The number of replacements matters. The cut-off sequence E2 82 gives one, the encoded surrogate
// ED A0 80 gives three, one for each byte, and the overlong C0 AF gives two. In TabBreaksASequence
// the tab is dropped, yet C3 and A9 do not join into a character, so two replacements appear;
// without the tab the same bytes give %C3%A9.
INSTANTIATE_TEST_SUITE_P(
    Url, InvalidUtf8,
    testing::Values(Utf8Case{"LoneContinuationInPath", "https://h/\x80x", "https://h/" FFFD "x"},
                    Utf8Case{"TruncatedSequenceInQuery", "https://h/?\xE2\x82", "https://h/?" FFFD},
                    Utf8Case{"SurrogateInFragment", "https://h/#\xED\xA0\x80",
                             "https://h/#" FFFD FFFD FFFD},
                    Utf8Case{"OverlongSlash", "https://h/\xC0\xAF", "https://h/" FFFD FFFD},
                    Utf8Case{"TabBreaksASequence", "https://h/\xC3\t\xA9", "https://h/" FFFD FFFD},
                    Utf8Case{"ValidTwoByte", "https://h/\xC3\xA9", "https://h/%C3%A9"},
                    Utf8Case{"OpaquePath", "mailto:\xFFx", "mailto:" FFFD "x"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });
#undef FFFD

// A reference and the href it must resolve to against the one base set in the test.
struct RelativeCase {
  const char* name;
  const char* input;
  const char* href;
};
void PrintTo(const RelativeCase& c, std::ostream* os) { *os << c.name; }

class AgainstBase : public testing::TestWithParam<RelativeCase> {};

TEST_P(AgainstBase, Resolves) {
  // The base has a directory, a last segment, a query and a fragment, so a row shows which of them
  // a reference keeps.
  auto base = parse("https://app.cuspira.com/a/b?q#f");
  ASSERT_TRUE(base.ok());
  // The base is passed by pointer and lives to the end of the test.
  auto u = parse(GetParam().input, &*base);
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->href(), GetParam().href);
}

// "c" replaces the last segment b, and "../d" also removes a. Further ".." steps stop at the root,
// so "../../../d" gives the same result. An empty reference keeps the query but loses the
// fragment, and "?x" replaces the query while the path stays. "https:z" shares the base's scheme
// and has no slashes, so it resolves like the relative "z"; a different scheme ignores the base.
INSTANTIATE_TEST_SUITE_P(
    Url, AgainstBase,
    testing::Values(RelativeCase{"Sibling", "c", "https://app.cuspira.com/a/c"},
                    RelativeCase{"Parent", "../d", "https://app.cuspira.com/d"},
                    RelativeCase{"AboveRoot", "../../../d", "https://app.cuspira.com/d"},
                    RelativeCase{"QueryOnly", "?x", "https://app.cuspira.com/a/b?x"},
                    RelativeCase{"FragmentKeepsQuery", "#g", "https://app.cuspira.com/a/b?q#g"},
                    RelativeCase{"Empty", "", "https://app.cuspira.com/a/b?q"},
                    RelativeCase{"SchemeRelative", "//other.example", "https://other.example/"},
                    RelativeCase{"Backslashes", "\\x\\y", "https://app.cuspira.com/x/y"},
                    RelativeCase{"SameSchemeNoSlashes", "https:z", "https://app.cuspira.com/a/z"},
                    RelativeCase{"OtherScheme", "cuspira://auth", "cuspira://auth"}),
    [](const testing::TestParamInfo<RelativeCase>& info) { return info.param.name; });

// An address and the text of its origin, which is "null" where the origin is opaque.
struct OriginCase {
  const char* name;
  const char* input;
  const char* origin;
};
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

class Origins : public testing::TestWithParam<OriginCase> {};

TEST_P(Origins, Serialise) {
  auto u = parse(GetParam().input);
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->origin(), GetParam().origin);
}

// The Https row loses its credentials, its default port 443 and its path, and its host is lowered;
// 8080 on http stays because it is part of the origin. A blob address takes the origin of the
// address inside it when that is https, but one that wraps the program's own scheme gives "null".
INSTANTIATE_TEST_SUITE_P(
    Url, Origins,
    testing::Values(OriginCase{"Https", "https://user:pw@App.cuspira.com:443/x",
                               "https://app.cuspira.com"},
                    OriginCase{"PortKept", "http://app.cuspira.localhost:8080/",
                               "http://app.cuspira.localhost:8080"},
                    OriginCase{"FileIsOpaque", "file:///etc/hosts", "null"},
                    OriginCase{"OwnSchemeIsOpaque", "cuspira://auth/callback", "null"},
                    OriginCase{"BlobOfHttps", "blob:https://a.example/uuid", "https://a.example"},
                    OriginCase{"BlobOfOther", "blob:cuspira://a/uuid", "null"}),
    [](const testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

}  // namespace
}  // namespace cuspira::url
