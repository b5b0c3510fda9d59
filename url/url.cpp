// Getters of the URL record: each is a slice of the serialisation.

#include "url/url.h"

#include "url/chars.h"
#include "url/host.h"

namespace cuspira::url {
namespace {

// `end` must not be below `begin`: the unsigned difference would wrap to a huge count and the
// slice would run on to the end of the text.
std::string_view slice(std::string_view s, std::uint32_t begin, std::uint32_t end) {
  return s.substr(begin, end - begin);
}

}  // namespace

// The view points into buffer_, as do those of the other getters returning string_view, so it must
// not outlive this Url.
std::string_view Url::href() const { return buffer_; }

std::string_view Url::scheme() const { return slice(buffer_, 0, o_.scheme_end); }

std::string Url::protocol() const { return std::string(slice(buffer_, 0, o_.scheme_end + 1)); }

bool Url::is_special() const { return o_.special; }

std::string_view Url::username() const {
  return slice(buffer_, o_.username_start, o_.username_end);
}

std::string_view Url::password() const {
  // Without this check the slice would begin one past its end, and the length would wrap.
  if (o_.password_end == o_.username_end) return {};
  return slice(buffer_, o_.username_end + 1, o_.password_end);
}

bool Url::has_host() const { return o_.has_host; }

std::string_view Url::hostname() const { return slice(buffer_, o_.host_start, o_.host_end); }

std::string Url::host() const { return std::string(slice(buffer_, o_.host_start, o_.port_end)); }

std::optional<std::uint16_t> Url::port() const { return o_.port; }

std::string_view Url::port_text() const {
  if (o_.port_end == o_.host_end) return {};
  return slice(buffer_, o_.host_end + 1, o_.port_end);
}

std::string_view Url::pathname() const {
  std::uint32_t end = o_.query_start != kNone      ? o_.query_start
                      : o_.fragment_start != kNone ? o_.fragment_start
                                                   : static_cast<std::uint32_t>(buffer_.size());
  return slice(buffer_, o_.path_start, end);
}

bool Url::has_opaque_path() const { return o_.opaque_path; }

bool Url::has_query() const { return o_.query_start != kNone; }

std::string_view Url::query() const {
  if (!has_query()) return {};
  // search() is empty for a lone "?", and substr(1) on an empty view would throw.
  return search().empty() ? std::string_view{} : search().substr(1);
}

std::string_view Url::search() const {
  if (!has_query()) return {};
  std::uint32_t end =
      o_.fragment_start != kNone ? o_.fragment_start : static_cast<std::uint32_t>(buffer_.size());
  if (end - o_.query_start == 1) return {};  // "?" alone: an empty query
  return slice(buffer_, o_.query_start, end);
}

bool Url::has_fragment() const { return o_.fragment_start != kNone; }

std::string_view Url::fragment() const {
  if (!has_fragment()) return {};
  // When '#' is the last byte, the start equals the size, which substr accepts and answers with an
  // empty view.
  return slice(buffer_, o_.fragment_start + 1, static_cast<std::uint32_t>(buffer_.size()));
}

std::string_view Url::hash() const {
  if (fragment().empty()) return {};
  return slice(buffer_, o_.fragment_start, static_cast<std::uint32_t>(buffer_.size()));
}

std::string Url::origin() const {
  // https://url.spec.whatwg.org/#concept-url-origin
  std::string_view s = scheme();
  if (s == "blob") {
    auto inner = parse(pathname());
    if (inner.ok() && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (o_.special && s != "file") {
    std::string out(s);
    out += "://";
    // Starting at host_start leaves out credentials; ending at port_end keeps a non-default port.
    out += slice(buffer_, o_.host_start, o_.port_end);
    return out;
  }
  return "null";  // an opaque origin
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string scratch;
  std::string_view clean = detail::clean_utf8(domain, scratch, false);
  std::string out;
  // A null return means success; otherwise it is the reason, passed on in the Error.
  if (const char* err = detail::domain_to_ascii(clean, out)) return Error{err};
  return out;
}

}  // namespace cuspira::url
