/*
 * Turns random bytes into a printable key. generate_invoke_key fills a 16-byte buffer through
 * fill_random, encodes it with z85_encode, which hands each four-byte word to encode_word, and
 * then zeroes the buffer. A failed read ends the chain before anything is encoded.
 */
#include "bridge/invoke_key.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace cuspira::bridge {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
constexpr std::size_t kMaxPiece = 256;
constexpr std::size_t kKeyBytes = 16;

int system_entropy(void* buffer, std::size_t length) { return ::getentropy(buffer, length); }

// Takes base-85 digits from the right, so the last character is set first. Five digits hold every
// 32-bit word because 85^5 exceeds 2^32; word 86 has the digits 0, 0, 0, 1, 1 and becomes "00011".
void encode_word(std::uint32_t word, std::string& out) {
  char chars[5];
  for (int i = 4; i >= 0; --i) {
    chars[i] = kZ85Alphabet[word % 85];
    word /= 85;
  }
  out.append(chars, 5);
}

}  // namespace

Status fill_random(std::span<std::uint8_t> out, const EntropySource& source) {
  // An empty source selects system_entropy; binding the result to a reference keeps it alive for
  // the loop.
  const EntropySource& read = source ? source : EntropySource(system_entropy);
  for (std::size_t done = 0; done < out.size();) {
    // A 600-byte request is read as 256, 256 and 88.
    const std::size_t piece = std::min(kMaxPiece, out.size() - done);
    if (read(out.data() + done, piece) != 0) {
      return Error{std::string("cannot read the system random source: ") + std::strerror(errno)};
    }
    done += piece;
  }
  return ok_status();
}

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return Error{"Z85 input length must be a multiple of 4"};
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = (std::uint32_t{bytes[i]} << 24) |
                               (std::uint32_t{bytes[i + 1]} << 16) |
                               (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    encode_word(word, out);
  }
  return out;
}

Result<std::string> generate_invoke_key(const EntropySource& source) {
  std::array<std::uint8_t, kKeyBytes> bytes{};
  if (auto filled = fill_random(bytes, source); !filled) return Error{filled.error()};
  auto key = z85_encode(bytes);
  bytes.fill(0);
  return key;
}

}  // namespace cuspira::bridge
