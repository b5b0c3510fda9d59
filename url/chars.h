// Character classes and percent-encoding shared by the URL parser and the host parser.
// Everything works on UTF-8 bytes: every byte of a non-ASCII code point is in every
// percent-encode set, so encoding byte by byte equals UTF-8 percent-encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cuspira::url::detail {

// Bits of the percent-encode sets (https://url.spec.whatwg.org/#percent-encoded-bytes).
enum EncodeSet : std::uint8_t {
  kC0Control = 1 << 0,     // #c0-control-percent-encode-set
  kFragment = 1 << 1,      // #fragment-percent-encode-set
  kQuery = 1 << 2,         // #query-percent-encode-set
  kSpecialQuery = 1 << 3,  // #special-query-percent-encode-set
  kPath = 1 << 4,          // #path-percent-encode-set
  kUserinfo = 1 << 5,      // #userinfo-percent-encode-set
  // Not encode sets, but byte classes of the host parser kept in the same table.
  kForbiddenHost = 1 << 6,    // #forbidden-host-code-point
  kForbiddenDomain = 1 << 7,  // #forbidden-domain-code-point
};

// Table of set membership for every byte value; built at compile time.
struct EncodeTable {
  std::uint8_t bits[256];
};

// Builds kEncodeTable; in the header so that other compile-time tables (the parser's
// stop table) derive from the same sets.
constexpr EncodeTable make_encode_table() {
  EncodeTable t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    // C0 controls and everything above U+007E (all bytes of non-ASCII code points).
    if (c < 0x20 || c > 0x7E) bits |= kC0Control;
    bool fragment = (bits & kC0Control) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (fragment) bits |= kFragment;
    bool query = (bits & kC0Control) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (query) bits |= kQuery;
    if (query || c == '\'') bits |= kSpecialQuery;
    bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    if (path) bits |= kPath;
    if (path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
        (c >= '[' && c <= '^') || c == '|') {
      bits |= kUserinfo;
    }
    bool forbidden_host = c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' ||
                          c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '@' ||
                          c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
    if (forbidden_host) bits |= kForbiddenHost;
    if (forbidden_host || c <= 0x1F || c == '%' || c == 0x7F) bits |= kForbiddenDomain;
    t.bits[c] = bits;
  }
  return t;
}

inline constexpr EncodeTable kEncodeTable = make_encode_table();

inline bool in_set(unsigned char c, EncodeSet set) { return (kEncodeTable.bits[c] & set) != 0; }

// Appends `text` to `out`, percent-encoding every byte in `set`. Any thread.
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

inline bool is_ascii_alpha(unsigned char c) { return ((c | 0x20) >= 'a') && ((c | 0x20) <= 'z'); }
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || (((c | 0x20) >= 'a') && ((c | 0x20) <= 'f'));
}
inline bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline unsigned char to_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }
inline int hex_value(unsigned char c) {
  return is_ascii_digit(c) ? c - '0' : ((c | 0x20) - 'a' + 10);
}

// Returns `input` converted to well-formed UTF-8 the way "UTF-8 decode without BOM"
// does (each maximal ill-formed subsequence becomes U+FFFD), with every ASCII tab or
// newline removed when `strip_tab_newline`. Returns a view of `input` itself when
// nothing changes, else a view of `scratch`. Any thread.
std::string_view clean_utf8(std::string_view input, std::string& scratch, bool strip_tab_newline);

// https://url.spec.whatwg.org/#percent-decode: appends the bytes of `input` with
// every "%XX" (two hex digits) replaced by its byte.
void percent_decode(std::string_view input, std::string& out);

}  // namespace cuspira::url::detail
