// A small stand-in for the URL parser library, used by these tests only while the real
// parser is not part of the build. It handles the address shapes the tests use (special
// and non-special schemes, user information, ports, opaque paths, queries, fragments);
// it is not a general parser.
#include <cctype>
#include <string>

#include "url/url.h"

namespace cuspira::url {
namespace {

// Marks a query or fragment that is not there. Zero would not do, because it is an ordinary
// position in the text. pathname() and query() must compare against this value before they
// subtract offsets.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Schemes without a default give nothing rather than 0. parse() relies on this when it compares
// the result with a port: an empty optional differs from every number, so a port on such a scheme
// is written out.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool special(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Control bytes, DEL and bytes from 0x80 up are escaped whatever the component; `encode` adds the
// characters that would end or confuse that component. A space listed there becomes "%20" (0x20 >>
// 4 is 2, 0x20 & 15 is 0). None of the sets passed in holds '%', so escapes already in the input
// are not escaped twice.
void append_encoded(std::string& out, std::string_view s, std::string_view encode) {
  static const char* kHex = "0123456789ABCDEF";
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and would
  // index before the start of kHex.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || c >= 0x80 ||
        encode.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string_view Url::href() const { return buffer_; }
std::string_view Url::scheme() const { return std::string_view(buffer_).substr(0, o_.scheme_end); }
bool Url::is_special() const { return o_.special; }
bool Url::has_host() const { return o_.has_host; }
std::string_view Url::hostname() const {
  return std::string_view(buffer_).substr(o_.host_start, o_.host_end - o_.host_start);
}
// Runs to port_end, so it includes ":8080" where hostname() stops before the colon. Without a
// written port the two offsets are equal and both give the same text.
std::string Url::host() const {
  return std::string(std::string_view(buffer_).substr(o_.host_start, o_.port_end - o_.host_start));
}
std::string_view Url::pathname() const {
  // The query comes before the fragment in the text, so the first of them that exists ends the
  // path.
  std::uint32_t end = o_.query_start != kNone      ? o_.query_start
                      : o_.fragment_start != kNone ? o_.fragment_start
                                                   : static_cast<std::uint32_t>(buffer_.size());
  return std::string_view(buffer_).substr(o_.path_start, end - o_.path_start);
}
bool Url::has_query() const { return o_.query_start != kNone; }
std::string_view Url::query() const {
  if (o_.query_start == kNone) return {};
  std::uint32_t end =
      o_.fragment_start != kNone ? o_.fragment_start : static_cast<std::uint32_t>(buffer_.size());
  // query_start points at the '?' itself, which is left out. With "?a=1" starting at 10 and ending
  // at 14, this takes 3 characters from 11. A bare "?" gives an empty text here, just as no query
  // does; has_query() tells them apart.
  return std::string_view(buffer_).substr(o_.query_start + 1, end - o_.query_start - 1);
}

namespace {

// Looks at the text before the first colon only. "a/b:c" is relative because '/' cannot stand in a
// scheme, while "localhost:80" counts as having the scheme "localhost".
bool has_scheme(std::string_view input) {
  std::size_t colon = input.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(input[0]))) {
    return false;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Simple relative references against a hierarchical base: "//host/..", "/path", "?q",
// "#f" and "name".
std::string resolve(std::string_view input, const Url& base) {
  std::string_view href = base.href();
  std::string_view scheme = base.scheme();
  if (input.starts_with("//")) return std::string(scheme) + ":" + std::string(input);
  std::size_t path_start = href.find('/', scheme.size() + 3);
  std::string_view origin = href.substr(0, path_start);
  std::string_view path = base.pathname();
  if (input.starts_with('/')) return std::string(origin) + std::string(input);
  if (input.starts_with('#') || input.starts_with('?')) {
    return std::string(origin) + std::string(path) + std::string(input);
  }
  // Replaces the last path segment: with the base path "/a/b", the part up to and including the
  // last slash is "/a/".
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) +
         std::string(input);
}

}  // namespace

// The output is written from left to right, and each offset is the length of `out` at that moment.
// Offsets therefore refer to the serialised text, not to the input, and a step that appends cannot
// be moved without moving the offsets taken around it.
Result<Url> parse(std::string_view raw, const Url* base) {
  std::string resolved;
  std::string_view input = raw;
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  if (!has_scheme(input)) {
    if (base == nullptr || !base->has_host()) return Error{"relative URL without a base"};
    resolved = resolve(input, *base);
    // `input` is a view into `resolved` from here on, which is why that string is declared at the
    // top of the function.
    input = resolved;
  }
  std::size_t colon = input.find(':');
  Url::Offsets o;
  std::string out = lower(input.substr(0, colon));
  o.scheme_end = static_cast<std::uint32_t>(out.size());
  o.special = special(out);
  out += ':';
  std::string_view rest = input.substr(colon + 1);
  const bool is_file = out == "file:";
  bool authority = false;
  if (o.special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    authority = true;
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    authority = true;
  }
  if (authority) {
    out += "//";
    std::size_t end = rest.find_first_of(o.special ? "/\\?#" : "/?#");
    if (end == std::string_view::npos) end = rest.size();
    std::string_view auth = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last '@' separates the user information, so in "a@b@h" the host is "h" and the earlier
    // '@' is written as "%40".
    std::size_t at = auth.rfind('@');
    o.username_start = static_cast<std::uint32_t>(out.size());
    if (at != std::string_view::npos) {
      std::string_view info = auth.substr(0, at);
      std::size_t c = info.find(':');
      append_encoded(out, info.substr(0, c), " \"<>`#?{}/:;=@[\\]^|");
      o.username_end = static_cast<std::uint32_t>(out.size());
      if (c != std::string_view::npos) {
        out += ':';
        append_encoded(out, info.substr(c + 1), " \"<>`#?{}/:;=@[\\]^|");
      }
      o.password_end = static_cast<std::uint32_t>(out.size());
      out += '@';
      auth = auth.substr(at + 1);
    } else {
      o.username_end = o.password_end = o.username_start;
    }
    // A bracketed host has colons of its own, so the port's colon is looked for after the ']':
    // "[::1]:80" splits before ":80".
    std::size_t port_colon =
        auth.starts_with('[') ? auth.find(':', auth.find(']')) : auth.rfind(':');
    std::string_view host = auth.substr(0, port_colon);
    if (host.empty() && o.special && !is_file) return Error{"empty host"};
    o.host_start = static_cast<std::uint32_t>(out.size());
    out += o.special ? lower(host) : std::string(host);
    o.host_end = static_cast<std::uint32_t>(out.size());
    o.has_host = true;
    if (port_colon != std::string_view::npos && port_colon + 1 < auth.size()) {
      std::string_view digits = auth.substr(port_colon + 1);
      int port = 0;
      for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return Error{"invalid port"};
        port = port * 10 + (c - '0');
        // Checked after every digit, so the number stays below 655360 and a long run of digits
        // cannot overflow the int.
        if (port > 65535) return Error{"port out of range"};
      }
      if (default_port(out.substr(0, o.scheme_end)) != port) {
        out += ':';
        out += std::to_string(port);
        o.port = static_cast<std::uint16_t>(port);
      }
    }
    o.port_end = static_cast<std::uint32_t>(out.size());
  } else {
    // No authority: the offsets all meet just after the scheme's colon, so that hostname() and
    // host() are empty.
    o.username_start = o.username_end = o.password_end = o.host_start = o.host_end = o.port_end =
        static_cast<std::uint32_t>(out.size());
  }
  std::size_t path_end = rest.find_first_of("?#");
  if (path_end == std::string_view::npos) path_end = rest.size();
  std::string_view path = rest.substr(0, path_end);
  rest.remove_prefix(path_end);
  o.path_start = static_cast<std::uint32_t>(out.size());
  if (!authority && !path.starts_with('/')) {
    o.opaque_path = true;
    append_encoded(out, path, "");
  } else {
    std::string p(path);
    if (o.special) {
      for (char& c : p) c = c == '\\' ? '/' : c;
      if (p.empty()) p = "/";
    }
    append_encoded(out, p, " \"<>`#?{}");
  }
  o.query_start = o.fragment_start = kNone;
  if (rest.starts_with('?')) {
    std::size_t end = rest.find('#');
    if (end == std::string_view::npos) end = rest.size();
    o.query_start = static_cast<std::uint32_t>(out.size());
    out += '?';
    append_encoded(out, rest.substr(1, end - 1), o.special ? " \"#<>'" : " \"#<>");
    rest.remove_prefix(end);
  }
  // Tested after the query has been cut off, so a '#' ends the query, and a '?' after the '#'
  // stays part of the fragment.
  if (rest.starts_with('#')) {
    o.fragment_start = static_cast<std::uint32_t>(out.size());
    out += '#';
    append_encoded(out, rest.substr(1), " \"<>`");
  }
  return Url(std::move(out), o);
}

// For callers that need no reason for a failure: the error text from parse() is dropped.
std::optional<Url> parse_optional(std::string_view input, const Url* base) {
  auto r = parse(input, base);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

}  // namespace cuspira::url
