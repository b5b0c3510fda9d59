// WHATWG URL parsing (https://url.spec.whatwg.org/).
//
// A parsed URL keeps its serialisation in one string buffer and the start of each
// component as offsets into it, so a record costs one allocation and the getters are
// slices of `href()`. A Url is immutable; share it freely between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace cuspira::url {

class Url {
 public:
  // The whole serialisation (https://url.spec.whatwg.org/#concept-url-serializer).
  std::string_view href() const;

  // "https" (no colon).
  std::string_view scheme() const;
  // "https:" (URL API `protocol`).
  std::string protocol() const;
  bool is_special() const;

  std::string_view username() const;
  std::string_view password() const;

  // Whether the host is non-null. `mailto:` and `tel:` URLs have none.
  bool has_host() const;
  // The serialised host without port ("" when there is none); IPv6 in brackets.
  std::string_view hostname() const;
  // hostname, plus ":" and the port when the URL has a (non-default) port.
  std::string host() const;
  // The port, absent when it is null (a scheme's default port is always null).
  std::optional<std::uint16_t> port() const;
  // The port as the URL API shows it: "" or the decimal digits.
  std::string_view port_text() const;

  // The serialised path: "/a/b", or the opaque path of e.g. `mailto:x`.
  std::string_view pathname() const;
  bool has_opaque_path() const;

  // Query without "?"; has_query() tells an empty query ("?") from none.
  bool has_query() const;
  std::string_view query() const;
  // URL API `search`: "" when the query is null or empty, else "?" + query.
  std::string_view search() const;

  bool has_fragment() const;
  std::string_view fragment() const;
  // URL API `hash`: "" when the fragment is null or empty, else "#" + fragment.
  std::string_view hash() const;

  // Serialised origin (https://html.spec.whatwg.org/#ascii-serialisation-of-an-origin);
  // "null" for opaque origins.
  std::string origin() const;

  bool operator==(const Url& other) const { return href() == other.href(); }

  // Implementation detail, filled by the parser. Components are half-open ranges
  // of `href()`. Without a host, all authority offsets are scheme_end + 1; the
  // path then starts after the "/." that keeps a path like "//x" from reading as
  // an authority.
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  struct Offsets {
    std::uint32_t scheme_end = 0;      // index of ':' after the scheme
    std::uint32_t username_start = 0;  // just after "//"
    std::uint32_t username_end = 0;
    std::uint32_t password_end = 0;  // == username_end when no password, else ':' precedes it
    std::uint32_t host_start = 0;    // after the '@' when there are credentials
    std::uint32_t host_end = 0;
    std::uint32_t port_end = 0;  // == host_end when no port, else ':' follows host_end
    std::uint32_t path_start = 0;
    std::uint32_t query_start = kNone;     // index of '?' or kNone
    std::uint32_t fragment_start = kNone;  // index of '#' or kNone
    std::optional<std::uint16_t> port;
    bool has_host = false;
    bool opaque_path = false;
    bool special = false;
  };
  Url(std::string buffer, const Offsets& offsets) : buffer_(std::move(buffer)), o_(offsets) {}
  const Offsets& offsets() const { return o_; }

 private:
  std::string buffer_;
  Offsets o_;
};

// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser) with no
// state override. Any thread; `base` is only read during the call and the result owns
// its text. Never throws; any byte string, invalid UTF-8 included (read as UTF-8 with
// each ill-formed sequence taken as U+FFFD), gives either a URL or an error with a
// short reason. Inputs over 1 GiB are refused.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Convenience form of `parse` when the reason does not matter. Any thread.
std::optional<Url> parse_optional(std::string_view input, const Url* base = nullptr);

// domain to ASCII (https://url.spec.whatwg.org/#concept-domain-to-ascii) with
// beStrict = false, as used by host parsing: the lower-cased ASCII (punycoded) domain,
// or an error for an empty result, a forbidden domain code point or a domain that
// fails UTS #46 processing. Any thread; no IPv4 handling.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace cuspira::url
