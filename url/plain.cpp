#include "url/plain.h"

#include <array>
#include <cstdint>
#include <string>

#include "url/chars.h"

namespace cuspira::url::detail {
namespace {

// Byte classes of the plain shape. A byte outside a component's class sends the input to
// the full parser. The last four bits mark the bytes whose neighbours matter: the scans
// fold them into flags as they go instead of stopping at every dot and slash.
enum : std::uint16_t {
  kHostByte = 1,      // a-z A-Z 0-9 - .
  kPathByte = 2,      // unreserved, sub-delimiters, ':' '@' '/' '%'
  kQueryByte = 4,     // the path's bytes and '?', without '\'' (encoded in special queries)
  kFragmentByte = 8,  // the path's bytes and '?' '#'
  kDigitByte = 16,
  kUpperByte = 32,        // A-Z
  kDotByte = 64,          // '.'
  kHyphenByte = 128,      // '-'
  kSlashByte = 256,       // '/'
  kSegmentDotByte = 512,  // '.' '%': a path segment starting with one may be a dot segment
};
static_assert(kSegmentDotByte == kSlashByte << 1, "scan_path shifts the slash bit onto it");

constexpr std::array<std::uint16_t, 256> make_classes() {
  std::array<std::uint16_t, 256> t{};
  constexpr std::string_view kExtra = "-._~!$&'()*+,;=:@/%";
  for (int c = 0; c < 256; ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    const bool alnum = (c >= 'a' && c <= 'z') || upper || digit;
    const bool extra = c != 0 && kExtra.find(static_cast<char>(c)) != std::string_view::npos;
    std::uint16_t v = 0;
    if (alnum || c == '-' || c == '.') v |= kHostByte;
    if (alnum || extra) v |= kPathByte | kFragmentByte;
    if ((alnum || extra) && c != '\'') v |= kQueryByte;
    if (c == '?') v |= kQueryByte | kFragmentByte;
    if (c == '#') v |= kFragmentByte;
    if (digit) v |= kDigitByte;
    if (upper) v |= kUpperByte;
    if (c == '.') v |= kDotByte | kSegmentDotByte;
    if (c == '-') v |= kHyphenByte;
    if (c == '/') v |= kSlashByte;
    if (c == '%') v |= kSegmentDotByte;
    t[static_cast<std::size_t>(c)] = v;
  }
  return t;
}
constexpr std::array<std::uint16_t, 256> kClasses = make_classes();

unsigned class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// Index of the first byte at or after `from` outside `cls`, or the size.
std::size_t skip(std::string_view s, std::size_t from, unsigned cls) {
  while (from < s.size() && (class_of(s[from]) & cls) != 0) ++from;
  return from;
}

// Scans a host from `from` to the first byte outside kHostByte; its end, or npos when
// its domain-to-ASCII result might not be the host itself lower-cased. That needs
// non-empty labels of letters, digits and hyphens, and a last label that does not start
// with a digit (it could make the host an IPv4 address); "--" anywhere is left to the
// full parser too, since "xn--" and other "??--" labels follow punycode rules. `upper`
// tells whether any letter is upper-case. One pass with no exit but the end: each byte's
// class is or-ed into `seen`, and the and of each pair of neighbours into `pairs`, which
// catches ".." and "--".
std::size_t scan_host(std::string_view s, std::size_t from, bool& upper) {
  unsigned seen = 0;
  unsigned pairs = 0;
  unsigned prev = kDotByte;  // as if a dot came before: a leading dot is an empty label
  std::size_t last_dot = from - 1;
  std::size_t i = from;
  for (; i < s.size(); ++i) {
    const unsigned v = class_of(s[i]);
    if ((v & kHostByte) == 0) break;
    seen |= v;
    pairs |= prev & v;
    prev = v;
    last_dot = (v & kDotByte) != 0 ? i : last_dot;
  }
  upper = (seen & kUpperByte) != 0;
  if (i == from || (prev & kDotByte) != 0 || (pairs & (kDotByte | kHyphenByte)) != 0 ||
      (class_of(s[last_dot + 1]) & kDigitByte) != 0) {
    return std::string_view::npos;
  }
  return i;
}

// Scans a path that starts with '/' at `from` to the first byte outside kPathByte; its end,
// or npos when a segment could be a single- or double-dot segment ("." "%2e" ".." ...),
// which the full parser removes or resolves: any segment starting with '.' or '%' counts.
// Like scan_host, one pass that folds the check into flags.
std::size_t scan_path(std::string_view s, std::size_t from) {
  unsigned prev = 0;
  unsigned dot_start = 0;
  std::size_t i = from;
  for (; i < s.size(); ++i) {
    const unsigned v = class_of(s[i]);
    if ((v & kPathByte) == 0) break;
    dot_start |= (prev << 1) & v;  // a slash followed by '.' or '%'
    prev = v;
  }
  return (dot_start & kSegmentDotByte) != 0 ? std::string_view::npos : i;
}

}  // namespace

std::optional<Url> parse_plain(std::string_view input) {
  std::size_t scheme_len = 0;
  std::uint32_t default_port = 0;
  if (input.starts_with("https://")) {
    scheme_len = 5;
    default_port = 443;
  } else if (input.starts_with("http://")) {
    scheme_len = 4;
    default_port = 80;
  } else {
    return std::nullopt;
  }
  if (input.size() > kMaxInput) return std::nullopt;

  // The record's offsets are filled in as soon as each is known, and before the text is
  // built: written late, they would still be on their way to memory when the record is
  // copied into the result, and that copy would wait for them.
  Url::Offsets o;
  o.has_host = true;
  o.special = true;
  o.scheme_end = static_cast<std::uint32_t>(scheme_len);

  // Authority: host, then an optional port. The record's text mirrors the input up to the
  // host's end.
  const std::size_t host_start = scheme_len + 3;
  o.username_start = o.username_end = o.password_end = o.host_start =
      static_cast<std::uint32_t>(host_start);
  bool upper = false;
  const std::size_t host_end = scan_host(input, host_start, upper);
  if (host_end == std::string_view::npos) return std::nullopt;
  o.host_end = static_cast<std::uint32_t>(host_end);
  std::size_t i = host_end;
  // A non-default port keeps its digits as they are: no leading zero, at most five.
  std::string_view port_digits;
  if (i < input.size() && input[i] == ':') {
    const std::size_t digits = i + 1;
    const std::size_t end = skip(input, digits, kDigitByte);
    if (end == digits || end - digits > 5 || input[digits] == '0') return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = digits; k < end; ++k) value = value * 10 + (input[k] - '0');
    if (value > 65535) return std::nullopt;
    if (value != default_port) {
      o.port = static_cast<std::uint16_t>(value);
      port_digits = input.substr(digits, end - digits);
    }
    i = end;
  }
  o.port_end = o.path_start =
      static_cast<std::uint32_t>(host_end + (port_digits.empty() ? 0 : 1 + port_digits.size()));
  // Path (possibly absent, then it becomes "/"), query, fragment.
  std::size_t path_end = i;
  if (i < input.size() && input[i] == '/') {
    path_end = scan_path(input, i);
    if (path_end == std::string_view::npos) return std::nullopt;
  }
  std::size_t query_end = path_end;
  if (query_end < input.size() && input[query_end] == '?') {
    query_end = skip(input, query_end + 1, kQueryByte);
  }
  std::size_t end = query_end;
  if (end < input.size() && input[end] == '#') end = skip(input, end + 1, kFragmentByte);
  if (end != input.size()) return std::nullopt;
  // Where the input from `i` on lands in the record.
  const std::size_t at = o.path_start + (path_end == i ? 1 : 0);
  if (query_end != path_end) o.query_start = static_cast<std::uint32_t>(at + (path_end - i));
  if (end != query_end) o.fragment_start = static_cast<std::uint32_t>(at + (query_end - i));

  std::string out;
  out.reserve(input.size() + 1);
  out.append(input.data(), host_end);
  if (upper) {
    for (std::size_t k = host_start; k < host_end; ++k) {
      out[k] = static_cast<char>(to_lower(static_cast<unsigned char>(out[k])));
    }
  }
  if (!port_digits.empty()) {
    out.push_back(':');
    out.append(port_digits);
  }
  if (path_end == i) out.push_back('/');
  // Path, query and fragment are copied as they are, in one piece.
  out.append(input.data() + i, end - i);
  return Url(std::move(out), o);
}

}  // namespace cuspira::url::detail
