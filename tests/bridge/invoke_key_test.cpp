/*
 * Checks the Z85 encoder against fixed vectors, the filling of a buffer from an entropy source,
 * and the invoke key that is made from both. Fake sources return 0 for success and -1 for failure
 * and write known bytes, so request sizes and the finished key can be predicted; the last test
 * runs on the default source. A key is 16 bytes, or four words of 4 bytes at five characters a
 * word, hence 20 characters.
 */
#include "bridge/invoke_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace cuspira::bridge {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Turns pairs of hex digits into bytes, so "864F" gives 0x86 and 0x4F. An odd last digit is
// dropped without notice.
std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

struct Z85Row {
  const char* name;
  const char* hex;
  const char* encoded;
};

class Z85Test : public testing::TestWithParam<Z85Row> {};

TEST_P(Z85Test, Encodes) {
  auto encoded = z85_encode(hex(GetParam().hex));
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  EXPECT_EQ(*encoded, GetParam().encoded);
}

// AllOnes by hand: 0xFFFFFFFF has the base-85 digits 82, 23, 54, 12 and 0, which are `%`, `n`,
// `S`, `c` and `0` in the alphabet. Zeros shows that leading zero digits are kept.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Z85Test,
    testing::Values(Z85Row{"HelloWorld", "864FD26FB559F75B", "HelloWorld"},
                    Z85Row{"ThirtyTwoBytes",
                           "8E0BDD697628B91D8F245587EE95C5B04D48963F79259877B49CD9063AEAD3B7",
                           "JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6"},
                    Z85Row{"Zeros", "00000000", "00000"}, Z85Row{"AllOnes", "FFFFFFFF", "%nSc0"},
                    Z85Row{"Counting", "000102030405060708090A0B0C0D0E0F", "009c61o!#m2NH?C3>iWS"},
                    Z85Row{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Z85, RefusesLengthsThatAreNotWholeWords) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 15u, 17u}) {
    std::vector<std::uint8_t> bytes(n, 0x41);
    EXPECT_FALSE(z85_encode(bytes).ok()) << n;
  }
}

TEST(FillRandom, AsksForAtMost256BytesAPiece) {
  std::vector<std::size_t> pieces;
  EntropySource source = [&](void* buffer, std::size_t length) {
    pieces.push_back(length);
    std::memset(buffer, 0xAB, length);
    return 0;
  };
  std::vector<std::uint8_t> out(600);
  ASSERT_TRUE(fill_random(out, source).ok());
  EXPECT_EQ(pieces, (std::vector<std::size_t>{256, 256, 88}));
  // The last byte is set only if the write position moved on with each piece.
  EXPECT_EQ(out.back(), 0xAB);
}

TEST(FillRandom, ReportsAFailingSource) {
  EntropySource failing = [](void*, std::size_t) { return -1; };
  std::vector<std::uint8_t> out(16);
  EXPECT_FALSE(fill_random(out, failing).ok());
  EXPECT_FALSE(generate_invoke_key(failing).ok());
}

TEST(InvokeKey, EncodesSixteenSourceBytes) {
  // Counts from 0 again on each call, so the expected text, the same as in the Counting vector,
  // also needs the bytes to be asked for in one piece.
  EntropySource counting = [](void* buffer, std::size_t length) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return 0;
  };
  auto key = generate_invoke_key(counting);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key, "009c61o!#m2NH?C3>iWS");
}

TEST(InvokeKey, SystemKeysAreTwentyAlphabetCharactersAndDiffer) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    auto key = generate_invoke_key();
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(kAlphabet), std::string::npos);
    keys.insert(*key);
  }
  // The set drops duplicates, so eight entries mean eight different keys.
  EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
}  // namespace cuspira::bridge
