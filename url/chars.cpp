#include "url/chars.h"

#include <cstring>

namespace cuspira::url::detail {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 sequence at `s[i]` (lead byte >= 0x80), or the
// number of bytes that form its maximal ill-formed prefix, negated.
int utf8_sequence(std::string_view s, std::size_t i) {
  auto lead = static_cast<unsigned char>(s[i]);
  int needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) return -k;
    auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lower || b > upper) return -k;
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

bool is_tab_or_newline(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  std::size_t run = 0;  // start of the pending run of bytes that need no encoding
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!in_set(c, set)) continue;
    out.append(text.data() + run, i - run);
    char enc[3] = {'%', kHexUpper[c >> 4], kHexUpper[c & 0xF]};
    out.append(enc, 3);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string_view clean_utf8(std::string_view input, std::string& scratch, bool strip_tab_newline) {
  // First pass: find the first byte that needs a change; most inputs have none.
  // Eight bytes at a time while they are all ASCII at or above U+000E (so no tab
  // or newline either).
  std::size_t i = 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (i + 8 <= input.size()) {
    std::uint64_t word;
    std::memcpy(&word, input.data() + i, 8);
    if (((word | ((word - kOnes * 0x0E) & ~word)) & kHigh) != 0) break;
    i += 8;
  }
  while (i < input.size()) {
    auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
      if (strip_tab_newline && is_tab_or_newline(c)) break;
      ++i;
      continue;
    }
    int len = utf8_sequence(input, i);
    if (len < 0) break;
    i += len;
  }
  if (i == input.size()) return input;

  scratch.clear();
  scratch.reserve(input.size() + 8);
  scratch.append(input.data(), i);
  while (i < input.size()) {
    auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
      if (!(strip_tab_newline && is_tab_or_newline(c))) scratch.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int len = utf8_sequence(input, i);
    if (len > 0) {
      scratch.append(input.data() + i, len);
      i += len;
    } else {
      scratch.append("\xEF\xBF\xBD");
      i += -len;
    }
  }
  return scratch;
}

void percent_decode(std::string_view input, std::string& out) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    auto c = static_cast<unsigned char>(input[i]);
    if (c == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) &&
        is_ascii_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace cuspira::url::detail
