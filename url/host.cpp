#include "url/host.h"

#include <unicode/uidna.h>

#include <climits>

#include "common/utf8.h"
#include "url/chars.h"

namespace cuspira::url::detail {
namespace {

bool is_forbidden_host(unsigned char c) { return in_set(c, kForbiddenHost); }
bool is_forbidden_domain(unsigned char c) { return in_set(c, kForbiddenDomain); }

// The UTS #46 processor with the options domain to ASCII asks for: CheckBidi,
// CheckJoiners, nontransitional processing; CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off. Created once; ICU's IDNA objects are immutable and
// safe to share between threads.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

// ICU reports these even with the options above; they belong to CheckHyphens and
// VerifyDnsLength, which are off, so they do not make the domain invalid.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

#if U_ICU_VERSION_MAJOR_NUM < 76
// The IDNA mapping of Unicode 15.1 and 16.0 changed some code points that older ICU
// data still treats as disallowed (or maps to "ss"). With such an ICU, they are
// mapped here first, the way the current table maps them; the rest is left to ICU.
// Returns the code point to use, 0 to drop it (an ignored code point).
char32_t newer_idna_mapping(char32_t cp) {
  switch (cp) {
    case 0x180E:  // MONGOLIAN VOWEL SEPARATOR
    case 0x206A:
    case 0x206B:
    case 0x206C:  // deprecated format characters
    case 0x206D:
    case 0x206E:
    case 0x206F:
    case 0x17B4:
    case 0x17B5:  // KHMER VOWEL INHERENT AQ, AA
    case 0x115F:
    case 0x1160:
    case 0x3164:
    case 0xFFA0:  // Hangul fillers
      return 0;
    case 0x1E9E:
      return 0x00DF;  // LATIN CAPITAL LETTER SHARP S
    case 0x04C0:
      return 0x04CF;  // CYRILLIC LETTER PALOCHKA
    case 0x2132:
      return 0x214E;  // TURNED CAPITAL F
    case 0x2183:
      return 0x2184;  // ROMAN NUMERAL REVERSED ONE HUNDRED
    // CJK compatibility ideographs that older tables disallowed.
    case 0x2F868:
      return 0x36FC;
    case 0x2F874:
      return 0x5F53;
    case 0x2F91F:
      return 0x243AB;
    case 0x2F95F:
      return 0x7AEE;
    case 0x2F9BF:
      return 0x45D7;
    default:
      if (cp >= 0x10A0 && cp <= 0x10C5) return cp + (0x2D00 - 0x10A0);  // Georgian capitals
      if (cp >= 0x1D173 && cp <= 0x1D17A) return 0;  // musical symbol format controls
      return cp;
  }
}

// `domain` is well-formed UTF-8. Returns it, or `scratch` holding the remapped text.
std::string_view apply_newer_idna_mapping(std::string_view domain, std::string& scratch) {
  scratch.clear();
  bool changed = false;
  for (std::size_t i = 0; i < domain.size();) {
    auto lead = static_cast<unsigned char>(domain[i]);
    int len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(domain[i + k]) & 0x3F);
    char32_t mapped = newer_idna_mapping(cp);
    if (mapped == cp) {
      scratch.append(domain.data() + i, len);
    } else {
      changed = true;
      if (mapped != 0) append_utf8(mapped, scratch);
    }
    i += len;
  }
  return changed ? std::string_view(scratch) : domain;
}
#endif

// Unicode ToASCII (UTS #46) of a domain holding non-ASCII code points.
HostError unicode_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return "IDNA processing is unavailable";
#if U_ICU_VERSION_MAJOR_NUM < 76
  std::string remapped;
  domain = apply_newer_idna_mapping(domain, remapped);
#endif
  if (domain.size() > INT32_MAX / 4) return "domain too long";
  char stack[256];
  std::string heap;
  char* dest = stack;
  int32_t capacity = sizeof stack;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                       dest, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap.resize(static_cast<std::size_t>(n));
      dest = heap.data();
      capacity = n;
      continue;
    }
    if (U_FAILURE(status)) return "invalid international domain name";
    if ((info.errors & ~kIgnoredIdnaErrors) != 0) return "invalid international domain name";
    out.append(dest, static_cast<std::size_t>(n));
    return nullptr;
  }
  return "invalid international domain name";
}

// https://url.spec.whatwg.org/#ipv4-number-parser; nullopt on failure. Values that
// do not fit 32 bits saturate, which is enough to reject them later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : input) {
    auto c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c) || c - '0' >= radix) return std::nullopt;
      digit = c - '0';
    }
    value = value * radix + digit;
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate
  }
  return value;
}

HostError parse_opaque_host(std::string_view input, std::string& out) {
  // https://url.spec.whatwg.org/#concept-opaque-host-parser
  for (char c : input) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) return "forbidden host code point";
  }
  append_encoded(out, input, kC0Control);
  return nullptr;
}

}  // namespace

HostError domain_to_ascii(std::string_view domain, std::string& out) {
  // https://url.spec.whatwg.org/#concept-domain-to-ascii
  // ToASCII leaves an all-ASCII domain as it is apart from lower-casing: it maps
  // nothing else and does not validate its labels. So ASCII is lower-cased here
  // and checked in the same pass; only other domains go through UTS #46.
  const std::size_t start = out.size();
  out.resize(start + domain.size());
  char* dst = out.data() + start;
  // Without branches per byte: every byte is copied lower-cased while the table bits
  // and the high bits of all bytes are gathered, and looked at once after the loop.
  unsigned forbidden_bits = 0, high_bits = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    auto c = static_cast<unsigned char>(domain[i]);
    forbidden_bits |= kEncodeTable.bits[c];
    high_bits |= c;
    dst[i] = static_cast<char>(to_lower(c));
  }
  bool forbidden = (forbidden_bits & kForbiddenDomain) != 0;
  if ((high_bits & 0x80) != 0) {
    // Only the mapped result counts: e.g. '<' followed by a combining long solidus
    // overlay becomes U+226E.
    out.resize(start);
    if (HostError err = unicode_to_ascii(domain, out)) return err;
    forbidden = false;
    for (std::size_t k = start; k < out.size(); ++k) {
      forbidden = forbidden || is_forbidden_domain(static_cast<unsigned char>(out[k]));
    }
  }
  if (out.size() == start) return "empty host";
  if (forbidden) return "forbidden domain code point";
  return nullptr;
}

bool ends_in_a_number(std::string_view input) {
  // https://url.spec.whatwg.org/#ends-in-a-number-checker
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;  // the only part was empty
  }
  // Quick answer for the usual top-level domains: a number ends in a digit, a hex
  // digit or the 'x' of a bare "0x".
  if (input.empty()) return false;
  auto tail = static_cast<unsigned char>(input.back());
  if (!is_ascii_hex(tail) && tail != 'x' && tail != 'X') return false;
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // https://url.spec.whatwg.org/#concept-ipv4-parser
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::uint64_t numbers[4];
  int count = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = input.find('.', pos);
    std::string_view part = input.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    if (count == 4) return std::nullopt;  // more than four parts
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  for (int i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  std::uint64_t last = numbers[count - 1];
  if (last >= (1ull << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (int i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // https://url.spec.whatwg.org/#concept-ipv6-parser
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : -1;  // -1 is the end of input
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(at(p))) {
      value = value * 0x10 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(at(p))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  // https://url.spec.whatwg.org/#concept-ipv4-serializer
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
}

void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // https://url.spec.whatwg.org/#concept-ipv6-serializer: the first longest run of
  // two or more zero pieces is compressed to "::".
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

HostError parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // https://url.spec.whatwg.org/#concept-host-parser
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return "unclosed IPv6 address";
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return "invalid IPv6 address";
    out.push_back('[');
    serialize_ipv6(*address, out);
    out.push_back(']');
    return nullptr;
  }
  if (is_opaque) return parse_opaque_host(input, out);

  // Percent-decode, then UTF-8 decode without BOM (bytes that are not UTF-8 become
  // U+FFFD, which domain to ASCII rejects).
  std::string decoded, scratch;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    percent_decode(input, decoded);
    domain = clean_utf8(decoded, scratch, false);
  }
  const std::size_t start = out.size();
  if (HostError err = domain_to_ascii(domain, out)) return err;
  std::string_view ascii(out.data() + start, out.size() - start);
  if (ends_in_a_number(ascii)) {
    auto ipv4 = parse_ipv4(ascii);
    if (!ipv4) return "invalid IPv4 address";
    out.resize(start);
    serialize_ipv4(*ipv4, out);
  }
  return nullptr;
}

}  // namespace cuspira::url::detail
