/*
 * Checks setup_updater, which takes a pointer to the JSON of the updater entry and gives either
 * decoded settings or an error text. A table of JSON texts is run through one parameterised test
 * that looks at success and, on refusal, at words in the error. Separate tests pin the ending of
 * the insecure-endpoint message, the missing entry, and the decoded fields for the build's own
 * settings and for both spellings of the flags. The tests share constant data alone, so their
 * order does not matter.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/settings.h"

namespace cuspira::update {
namespace {

using nlohmann::json;

struct Row {
  const char* name;
  // Must be valid JSON even in rows meant to fail, because the test parses it before setup_updater
  // sees it.
  const char* settings;  // JSON text
  // Absent when the settings are accepted; else a text the error must contain.
  std::optional<const char*> error;
};

// Makes a failing case print its row name instead of the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class SetupUpdaterTest : public testing::TestWithParam<Row> {};

TEST_P(SetupUpdaterTest, AcceptsOrNamesTheEntryAndTheReason) {
  const Row& row = GetParam();
  const json settings = json::parse(row.settings);
  const auto result = setup_updater(&settings);
  // Asks whether the optional holds a text, so {} in a row means the settings must be accepted.
  if (!row.error) {
    EXPECT_TRUE(result.ok()) << result.error();
    return;
  }
  // Ends the test here on unexpected success, since the checks below read the error of a failed
  // result.
  ASSERT_FALSE(result.ok());
  // The entry's name has to appear with its quotes, whatever the reason for the refusal is.
  EXPECT_NE(result.error().find("\"updater\""), std::string::npos) << result.error();
  EXPECT_NE(result.error().find(*row.error), std::string::npos) << result.error();
}

// The table looks for this text anywhere in the error; InsecureEndpointErrorCarriesTheExactText
// also requires the error to end with it.
constexpr const char* kInsecure =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Pairs of rows mark the borders. An empty pubkey passes while a missing or null one is refused.
// An https address followed by an ftp one fails, so looking at the first endpoint is not enough.
// Giving both spellings of one flag is an error even when the two values agree, as in
// KeyWithAlternative, where both are false.
const Row kRows[] = {
    {"BuiltInShape",
     R"({"endpoints":["https://cuspira-desktop-releases.s3.amazonaws.com/latest.json"],"pubkey":""})",
     {}},
    {"NoEndpoints", R"({"pubkey":"key"})", {}},
    {"PlainHttpRefused", R"({"endpoints":["http://updates.example/latest.json"],"pubkey":""})",
     kInsecure},
    {"SecondEndpointInsecure",
     R"({"endpoints":["https://a.example/latest.json","ftp://b.example/latest.json"],"pubkey":""})",
     kInsecure},
    {"PlainHttpWithFlag",
     R"({"endpoints":["http://updates.example/latest.json"],"pubkey":"",
         "dangerousInsecureTransportProtocol":true})",
     {}},
    {"PlainHttpWithAlternativeFlag",
     R"({"endpoints":["http://updates.example/latest.json"],"pubkey":"",
         "dangerous-insecure-transport-protocol":true})",
     {}},
    {"PlainHttpWithFlagFalse",
     R"({"endpoints":["http://updates.example/latest.json"],"pubkey":"",
         "dangerousInsecureTransportProtocol":false})",
     kInsecure},
    {"UpperCaseSchemeIsHttps",
     R"({"endpoints":["HTTPS://a.example/latest.json"],"pubkey":""})",
     {}},
    {"MissingPubkey", R"({"endpoints":["https://a.example/latest.json"]})", "pubkey"},
    {"EmptyObject", R"({})", "pubkey"},
    {"KeyWithAlternative",
     R"({"pubkey":"","dangerousAcceptInvalidCerts":false,"dangerous-accept-invalid-certs":false})",
     "dangerousAcceptInvalidCerts"},
    {"HostnamesKeyWithAlternative",
     R"({"pubkey":"","dangerousAcceptInvalidHostnames":true,
         "dangerous-accept-invalid-hostnames":true})",
     "dangerousAcceptInvalidHostnames"},
    {"EndpointsNotArray", R"({"endpoints":"https://a.example/latest.json","pubkey":""})",
     "endpoints"},
    {"EndpointNotString", R"({"endpoints":[42],"pubkey":""})", "endpoints"},
    {"EndpointRelative", R"({"endpoints":["/latest.json"],"pubkey":""})", "endpoints"},
    {"PubkeyNotString", R"({"pubkey":7})", "pubkey"},
    {"PubkeyNull", R"({"pubkey":null})", "pubkey"},
    {"FlagNotBoolean", R"({"pubkey":"","dangerousAcceptInvalidCerts":"yes"})",
     "dangerousAcceptInvalidCerts"},
    {"FlagNumber", R"({"pubkey":"","dangerous-insecure-transport-protocol":1})",
     "dangerousInsecureTransportProtocol"},
    {"WindowsNotObject", R"({"pubkey":"","windows":"passive"})", "windows"},
    {"WindowsObjectKept", R"({"pubkey":"","windows":{"installMode":"passive"}})", {}},
    {"UnknownKeysIgnored", R"({"pubkey":"","timeout":5,"extra":{"a":[1]}})", {}},
    {"NotAnObject", R"(["https://a.example/latest.json"])", "object"},
    {"Null", "null", "object"},
    {"String", R"("pubkey")", "object"},
};
// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SetupUpdaterTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetupUpdater, InsecureEndpointErrorCarriesTheExactText) {
  const json settings =
      json::parse(R"({"endpoints":["http://a.example/latest.json"],"pubkey":""})");
  const auto result = setup_updater(&settings);
  ASSERT_FALSE(result.ok());
  // Checks the ending alone, which leaves room for a prefix that names the entry.
  EXPECT_TRUE(result.error().ends_with(kInsecure)) << result.error();
}

TEST(SetupUpdater, MissingEntryIsAnError) {
  // A null pointer stands for settings that have no updater entry at all.
  const auto result = setup_updater(nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("\"updater\""), std::string::npos);
}

TEST(SetupUpdater, BuildSettingsAreAcceptedAndDecoded) {
  // The inner braces turn the one address into a JSON array, and the pairs that start with a
  // string become the members of an object.
  const json settings = {{"endpoints", {std::string(settings::update_endpoint())}}, {"pubkey", ""}};
  const auto result = setup_updater(&settings);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result->endpoints.size(), 1u);
  // The parsed address must serialise to the configured text, so the build's endpoint has to be in
  // normalised form already, for example with a lower-case host.
  EXPECT_EQ(result->endpoints[0].href(), settings::update_endpoint());
  EXPECT_EQ(result->pubkey, "");
  EXPECT_FALSE(result->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(result->dangerous_accept_invalid_certs);
  EXPECT_FALSE(result->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(result->windows.has_value());
}

TEST(SetupUpdater, AlternativeSpellingsSetTheFlags) {
  // One flag uses hyphens and the other camel case, and both must arrive. The insecure-transport
  // flag is left out and must stay false.
  const json settings = json::parse(R"({"pubkey":"k","dangerous-accept-invalid-certs":true,
      "dangerousAcceptInvalidHostnames":true,"windows":{"installMode":"quiet"}})");
  const auto result = setup_updater(&settings);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->pubkey, "k");
  EXPECT_TRUE(result->dangerous_accept_invalid_certs);
  EXPECT_TRUE(result->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(result->dangerous_insecure_transport_protocol);
  ASSERT_TRUE(result->windows.has_value());
  EXPECT_EQ((*result->windows)["installMode"], "quiet");
}

}  // namespace
}  // namespace cuspira::update
