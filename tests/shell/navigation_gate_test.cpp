// Addresses the program's URL parser rejects: web addresses are refused, other text goes
// on as the engine decides.
#include "shell/navigation_gate.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "url/url.h"

namespace casement {
namespace {

// The text is a std::string, not a C string, because one row carries a NUL in the middle and would
// otherwise end there.
struct GateRow {
  const char* name;
  std::string text;
  bool proceeds;
};

// Argument-dependent lookup finds this for GateRow, so a failing row is reported by its name and
// not as a dump of the struct's bytes.
void PrintTo(const GateRow& row, std::ostream* os) { *os << row.name; }

class UnparsedAddress : public testing::TestWithParam<GateRow> {};

// The precondition is asserted before the gate is asked: a row the parser accepts ends here, since
// its answer from the gate would prove nothing.
TEST_P(UnparsedAddress, WebSchemesAreRefusedOtherTextProceeds) {
  const GateRow& row = GetParam();
  // Every row is text the program's parser rejects: that is the only case the gate sees.
  ASSERT_FALSE(cuspira::url::parse(row.text).ok()) << row.text;
  EXPECT_EQ(unparsed_address_proceeds(row.text), row.proceeds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnparsedAddress,
    testing::Values(GateRow{"HttpWithBadHost", "http://exa mple.com/", false},
                    GateRow{"HttpsWithBadPort", "https://app.cuspira.com:99999/", false},
                    GateRow{"HttpsUpperCase", "HTTPS://a b/", false},
                    GateRow{"WsBadHost", "ws://[::1/", false},
                    GateRow{"WssBadHost", "wss://a%00b/", false},
                    GateRow{"LeadingSpacesAndControls", std::string("\x01  https://a b/"), false},
                    GateRow{"TabInsideScheme", "ht\ttps://a b/", false},
                    GateRow{"NewlineInsideScheme", "h\nttp://a b/", false},
                    GateRow{"EmptyHost", "https:///", false},
                    GateRow{"InjectedNulInHost", std::string("https://a\0b/", 12), false},
                    GateRow{"NoSchemeProceeds", "not a url", true},
                    GateRow{"EmptyTextProceeds", "", true},
                    GateRow{"RelativePathProceeds", "/desktop-auth/start", true},
                    GateRow{"SchemeStartingWithDigitProceeds", "1http://a b/", true},
                    GateRow{"LongerSchemeWithWebPrefixProceeds", "httpx://a b/", true},
                    GateRow{"FileWithBadHostProceeds", "file://a b/x", true},
                    GateRow{"OtherSpecialSchemeProceeds", "ftp://a b/", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace casement
