// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser).
//
// The state machine writes the serialisation directly into one output string in
// component order (scheme, authority, path, query, fragment), which is the order in
// which the states produce them. Where the standard clones parts of the base URL,
// the parser copies the matching slice of the base's serialisation. The path lives
// in the output as "/seg/seg"; shortening it truncates at the last '/'.
//
// Each state consumes a whole run of input at once (a segment, the query, ...)
// rather than one code point per turn, with the same results. Runs are found with
// one byte-class table (kStopTable), and a run that needs no percent-encoding is
// appended to the output in one call.

#include <limits>

#include "url/chars.h"
#include "url/host.h"
#include "url/plain.h"
#include "url/url.h"

namespace cuspira::url {
namespace {

using detail::append_encoded;
using detail::is_ascii_alnum;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

using detail::kMaxInput;

constexpr int kEof = -1;

// https://url.spec.whatwg.org/#special-scheme
enum class Scheme : std::uint8_t { kOther, kHttp, kHttps, kWs, kWss, kFtp, kFile };

Scheme classify_scheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return Scheme::kWs;
      break;
    case 3:
      if (s == "wss") return Scheme::kWss;
      if (s == "ftp") return Scheme::kFtp;
      break;
    case 4:
      if (s == "http") return Scheme::kHttp;
      if (s == "file") return Scheme::kFile;
      break;
    case 5:
      if (s == "https") return Scheme::kHttps;
      break;
  }
  return Scheme::kOther;
}

// https://url.spec.whatwg.org/#default-port; -1 when the scheme has none.
int default_port(Scheme s) {
  switch (s) {
    case Scheme::kHttp:
    case Scheme::kWs:
      return 80;
    case Scheme::kHttps:
    case Scheme::kWss:
      return 443;
    case Scheme::kFtp:
      return 21;
    default:
      return -1;
  }
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool equals_ignore_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (detail::to_lower(s[i]) != lower[i]) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// Bytes at which the scanning states stop, as bits of one table, so that a scan
// costs one load and one test per byte whatever it looks for.
enum Stop : std::uint8_t {
  kStopSlash = 1 << 0,      // '/'
  kStopBackslash = 1 << 1,  // '\\', a slash in special URLs
  kStopQuery = 1 << 2,      // '?'
  kStopFragment = 1 << 3,   // '#'
  kStopColon = 1 << 4,      // ':'
  kStopAt = 1 << 5,         // '@'
  kStopBracket = 1 << 6,    // '[', which starts an IPv6 address in a host
  // Ends a run of path bytes that are copied as they are: a path delimiter or a
  // byte of the path percent-encode set (which holds '?' and '#').
  kStopPathCopy = 1 << 7,
};

struct StopTable {
  std::uint8_t bits[256];
};

constexpr StopTable make_stop_table() {
  StopTable t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    if (c == '/') bits |= kStopSlash;
    if (c == '\\') bits |= kStopBackslash;
    if (c == '?') bits |= kStopQuery;
    if (c == '#') bits |= kStopFragment;
    if (c == ':') bits |= kStopColon;
    if (c == '@') bits |= kStopAt;
    if (c == '[') bits |= kStopBracket;
    if (c == '/' || c == '\\' || (detail::kEncodeTable.bits[c] & detail::kPath) != 0) {
      bits |= kStopPathCopy;
    }
    t.bits[c] = bits;
  }
  return t;
}

constexpr StopTable kStopTable = make_stop_table();

enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
  kDone,
  kFailure,
};

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : raw_(input), base_(base) {}

  Result<Url> run();

 private:
  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof; }
  int c() const { return at(p_); }
  bool special() const { return o_.special; }
  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }
  // Ends the authority for this URL's scheme (the host and port states).
  bool is_authority_end(int ch) const {
    return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
  }
  bool is_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }
  // The stop bits of is_authority_end, and of the end of a path segment.
  std::uint8_t authority_stops() const {
    return kStopSlash | kStopQuery | kStopFragment | (special() ? kStopBackslash : 0);
  }
  // Index of the first byte at or after `from` with one of the `stops` bits, or the
  // input's size.
  std::size_t scan(std::size_t from, std::uint8_t stops) const {
    const char* data = in_.data();
    const std::size_t n = in_.size();
    while (from < n && (kStopTable.bits[static_cast<unsigned char>(data[from])] & stops) == 0) {
      ++from;
    }
    return from;
  }
  // https://url.spec.whatwg.org/#start-with-a-windows-drive-letter, from index i.
  bool starts_with_windows_drive_letter(std::size_t i) const {
    if (at(i) == kEof || !is_ascii_alpha(at(i)) || (at(i + 1) != ':' && at(i + 1) != '|')) {
      return false;
    }
    int third = at(i + 2);
    return third == kEof || third == '/' || third == '\\' || third == '?' || third == '#';
  }
  State fail(const char* why) {
    error_ = why;
    return State::kFailure;
  }

  void set_scheme(std::size_t length);
  void begin_path() { o_.path_start = static_cast<std::uint32_t>(out_.size()); }
  void start_query();
  void start_fragment();
  void write_empty_host();
  void copy_base_scheme();
  void copy_base_authority();
  void copy_base_path();
  void copy_base_query();
  void shorten_path();
  std::string_view path_text() const { return std::string_view(out_).substr(o_.path_start); }
  bool parse_host_into_output(std::string_view host);
  void finish();

  State scheme_start();
  State scheme();
  State no_scheme();
  State special_relative_or_authority();
  State path_or_authority();
  State relative();
  State relative_slash();
  State special_authority_slashes();
  State special_authority_ignore_slashes();
  State authority();
  State host();
  State port();
  State file();
  State file_slash();
  State file_host();
  State path_start();
  State path();
  State opaque_path();
  State query();
  State fragment();

  std::string_view raw_;
  std::string scratch_;  // holds the input when it needs cleaning
  std::string_view in_;
  std::size_t p_ = 0;  // the standard's pointer
  const Url* base_;
  std::string out_;
  Url::Offsets o_;
  Scheme scheme_ = Scheme::kOther;
  // Set by the authority state for the host state: where the authority ends, the
  // first ':' after the credentials (npos if none) and whether a '[' follows them.
  std::size_t authority_end_ = 0;
  std::size_t host_colon_ = std::string_view::npos;
  bool host_bracket_ = false;
  const char* error_ = "invalid URL";
};

void Parser::set_scheme(std::size_t length) {
  o_.scheme_end = static_cast<std::uint32_t>(length);
  scheme_ = classify_scheme(std::string_view(out_).substr(0, length));
  o_.special = scheme_ != Scheme::kOther;
}

void Parser::start_query() {
  o_.query_start = static_cast<std::uint32_t>(out_.size());
  out_.push_back('?');
}

void Parser::start_fragment() {
  o_.fragment_start = static_cast<std::uint32_t>(out_.size());
  out_.push_back('#');
}

void Parser::write_empty_host() {
  out_ += "//";
  o_.has_host = true;
  auto pos = static_cast<std::uint32_t>(out_.size());
  o_.username_start = o_.username_end = o_.password_end = pos;
  o_.host_start = o_.host_end = o_.port_end = pos;
}

void Parser::copy_base_scheme() {
  const auto& b = base_->offsets();
  out_.assign(base_->href().substr(0, b.scheme_end + 1));
  set_scheme(b.scheme_end);
}

// Username, password, host and port of the base (the output holds its scheme).
void Parser::copy_base_authority() {
  const auto& b = base_->offsets();
  if (!b.has_host) return;
  out_.append(base_->href().substr(b.scheme_end + 1, b.port_end - (b.scheme_end + 1)));
  o_.has_host = true;
  o_.username_start = b.username_start;
  o_.username_end = b.username_end;
  o_.password_end = b.password_end;
  o_.host_start = b.host_start;
  o_.host_end = b.host_end;
  o_.port_end = b.port_end;
  o_.port = b.port;
}

void Parser::copy_base_path() {
  begin_path();
  out_.append(base_->pathname());
}

void Parser::copy_base_query() {
  if (!base_->has_query()) return;
  start_query();
  out_.append(base_->query());
}

void Parser::shorten_path() {
  // https://url.spec.whatwg.org/#shorten-a-urls-path
  std::string_view path = path_text();
  if (path.empty()) return;
  std::size_t last = path.rfind('/');
  if (scheme_ == Scheme::kFile && last == 0 && is_normalized_windows_drive_letter(path.substr(1))) {
    return;
  }
  out_.resize(o_.path_start + last);
}

// Parses `host` and appends its serialisation; false (with error_ set) on failure.
bool Parser::parse_host_into_output(std::string_view host) {
  o_.host_start = static_cast<std::uint32_t>(out_.size());
  if (const char* err = detail::parse_host(host, !special(), out_)) {
    error_ = err;
    return false;
  }
  o_.host_end = o_.port_end = static_cast<std::uint32_t>(out_.size());
  return true;
}

State Parser::scheme_start() {
  // https://url.spec.whatwg.org/#scheme-start-state
  if (c() != kEof && is_ascii_alpha(c())) return State::kScheme;
  return State::kNoScheme;
}

State Parser::scheme() {
  // https://url.spec.whatwg.org/#scheme-state
  std::size_t j = p_;
  while (j < in_.size() &&
         (is_ascii_alnum(in_[j]) || in_[j] == '+' || in_[j] == '-' || in_[j] == '.')) {
    ++j;
  }
  if (at(j) != ':') {
    // Not a scheme after all: start over in the no scheme state.
    out_.clear();
    p_ = 0;
    return State::kNoScheme;
  }
  out_.append(in_.substr(p_, j - p_));
  for (char& ch : out_) ch = static_cast<char>(detail::to_lower(ch));
  set_scheme(out_.size());
  out_.push_back(':');
  p_ = j + 1;
  if (scheme_ == Scheme::kFile) return State::kFile;
  if (special() && base_ != nullptr &&
      base_->scheme() == std::string_view(out_).substr(0, o_.scheme_end)) {
    return State::kSpecialRelativeOrAuthority;
  }
  if (special()) return State::kSpecialAuthoritySlashes;
  if (c() == '/') {
    ++p_;
    return State::kPathOrAuthority;
  }
  o_.opaque_path = true;
  begin_path();
  return State::kOpaquePath;
}

State Parser::no_scheme() {
  // https://url.spec.whatwg.org/#no-scheme-state
  if (base_ == nullptr || (base_->has_opaque_path() && c() != '#')) {
    return fail("relative URL without a base");
  }
  if (base_->has_opaque_path()) {
    // Same scheme, path and query as the base, with an empty fragment.
    const auto& b = base_->offsets();
    std::string_view href = base_->href();
    out_.assign(href.substr(0, b.fragment_start == Url::kNone ? href.size() : b.fragment_start));
    o_ = b;
    o_.fragment_start = Url::kNone;
    scheme_ = classify_scheme(base_->scheme());
    ++p_;
    start_fragment();
    return State::kFragment;
  }
  return base_is_file() ? State::kFile : State::kRelative;
}

State Parser::special_relative_or_authority() {
  // https://url.spec.whatwg.org/#special-relative-or-authority-state
  if (c() == '/' && at(p_ + 1) == '/') {
    p_ += 2;
    return State::kSpecialAuthorityIgnoreSlashes;
  }
  return State::kRelative;
}

State Parser::path_or_authority() {
  // https://url.spec.whatwg.org/#path-or-authority-state
  if (c() == '/') {
    ++p_;
    return State::kAuthority;
  }
  begin_path();
  return State::kPath;
}

State Parser::relative() {
  // https://url.spec.whatwg.org/#relative-state
  copy_base_scheme();
  if (is_slash(c())) {
    ++p_;
    return State::kRelativeSlash;
  }
  copy_base_authority();
  copy_base_path();
  if (c() == '?') {
    ++p_;
    start_query();
    return State::kQuery;
  }
  if (c() == '#') {
    copy_base_query();
    ++p_;
    start_fragment();
    return State::kFragment;
  }
  if (c() != kEof) {
    shorten_path();
    return State::kPath;
  }
  copy_base_query();
  return State::kDone;
}

State Parser::relative_slash() {
  // https://url.spec.whatwg.org/#relative-slash-state
  if (special() && (c() == '/' || c() == '\\')) {
    ++p_;
    return State::kSpecialAuthorityIgnoreSlashes;
  }
  if (c() == '/') {
    ++p_;
    return State::kAuthority;
  }
  copy_base_authority();
  begin_path();
  return State::kPath;
}

State Parser::special_authority_slashes() {
  // https://url.spec.whatwg.org/#special-authority-slashes-state
  if (c() == '/' && at(p_ + 1) == '/') p_ += 2;
  return State::kSpecialAuthorityIgnoreSlashes;
}

State Parser::special_authority_ignore_slashes() {
  // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
  while (c() == '/' || c() == '\\') ++p_;
  return State::kAuthority;
}

State Parser::authority() {
  // https://url.spec.whatwg.org/#authority-state
  // The authority runs to the first end code point; everything before its last '@'
  // is the credentials, split at their first ':' (later '@' and ':' are encoded).
  out_ += "//";
  o_.has_host = true;
  o_.username_start = static_cast<std::uint32_t>(out_.size());
  // The same pass notes, for the host state, the first ':' and any '[' after the
  // last '@'.
  const std::uint8_t stops = authority_stops();
  const std::uint8_t marks = stops | kStopAt | kStopColon | kStopBracket;
  std::size_t end = scan(p_, marks);
  std::size_t at_sign = std::string_view::npos;
  host_colon_ = std::string_view::npos;
  host_bracket_ = false;
  while (end < in_.size() && (kStopTable.bits[static_cast<unsigned char>(in_[end])] & stops) == 0) {
    if (in_[end] == '@') {
      at_sign = end;
      host_colon_ = std::string_view::npos;
      host_bracket_ = false;
    } else if (in_[end] == ':') {
      if (host_colon_ == std::string_view::npos) host_colon_ = end;
    } else {
      host_bracket_ = true;
    }
    end = scan(end + 1, marks);
  }
  authority_end_ = end;
  if (at_sign == std::string_view::npos) {
    o_.username_end = o_.password_end = o_.username_start;
    return State::kHost;
  }
  std::string_view credentials = in_.substr(p_, at_sign - p_);
  std::size_t colon = credentials.find(':');
  append_encoded(out_, credentials.substr(0, colon), detail::kUserinfo);
  o_.username_end = static_cast<std::uint32_t>(out_.size());
  if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
    out_.push_back(':');
    append_encoded(out_, credentials.substr(colon + 1), detail::kUserinfo);
  }
  o_.password_end = static_cast<std::uint32_t>(out_.size());
  if (out_.size() > o_.username_start) out_.push_back('@');
  if (at_sign + 1 == end) return fail("missing host");
  p_ = at_sign + 1;
  return State::kHost;
}

State Parser::host() {
  // https://url.spec.whatwg.org/#host-state
  // A ':' inside brackets belongs to an IPv6 address; without a '[' the first ':'
  // (found by the authority state) or the end of the authority ends the host.
  std::size_t j = host_colon_ != std::string_view::npos ? host_colon_ : authority_end_;
  if (host_bracket_) {
    j = p_;
    bool inside_brackets = false;
    while (!is_authority_end(at(j)) && !(in_[j] == ':' && !inside_brackets)) {
      if (in_[j] == '[') inside_brackets = true;
      if (in_[j] == ']') inside_brackets = false;
      ++j;
    }
  }
  std::string_view buffer = in_.substr(p_, j - p_);
  if (at(j) == ':') {
    if (buffer.empty()) return fail("missing host");
    if (!parse_host_into_output(buffer)) return State::kFailure;
    p_ = j + 1;
    return State::kPort;
  }
  if (special() && buffer.empty()) return fail("missing host");
  if (!parse_host_into_output(buffer)) return State::kFailure;
  p_ = j;
  return State::kPathStart;
}

State Parser::port() {
  // https://url.spec.whatwg.org/#port-state
  std::size_t j = p_;
  std::uint32_t value = 0;
  while (at(j) != kEof && is_ascii_digit(at(j))) {
    value = value * 10 + (in_[j] - '0');
    if (value > 65535) return fail("port out of range");
    ++j;
  }
  if (!is_authority_end(at(j))) return fail("invalid port");
  if (j > p_ && static_cast<int>(value) != default_port(scheme_)) {
    o_.port = static_cast<std::uint16_t>(value);
    out_.push_back(':');
    out_ += std::to_string(value);
  }
  o_.port_end = static_cast<std::uint32_t>(out_.size());
  p_ = j;
  return State::kPathStart;
}

State Parser::file() {
  // https://url.spec.whatwg.org/#file-state
  out_.assign("file:");
  set_scheme(4);
  if (c() == '/' || c() == '\\') {
    ++p_;
    return State::kFileSlash;
  }
  if (!base_is_file()) {
    write_empty_host();
    begin_path();
    return State::kPath;
  }
  copy_base_authority();
  copy_base_path();
  if (c() == '?') {
    ++p_;
    start_query();
    return State::kQuery;
  }
  if (c() == '#') {
    copy_base_query();
    ++p_;
    start_fragment();
    return State::kFragment;
  }
  if (c() == kEof) {
    copy_base_query();
    return State::kDone;
  }
  if (starts_with_windows_drive_letter(p_)) {
    out_.resize(o_.path_start);  // a drive letter replaces the base's whole path
  } else {
    shorten_path();
  }
  return State::kPath;
}

State Parser::file_slash() {
  // https://url.spec.whatwg.org/#file-slash-state
  if (c() == '/' || c() == '\\') {
    ++p_;
    return State::kFileHost;
  }
  if (!base_is_file()) {
    write_empty_host();
    begin_path();
    return State::kPath;
  }
  copy_base_authority();
  begin_path();
  if (!starts_with_windows_drive_letter(p_)) {
    // Keep the base's drive letter, if its path starts with one.
    std::string_view base_path = base_->pathname();
    std::string_view first =
        base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
    if (is_normalized_windows_drive_letter(first)) {
      out_.push_back('/');
      out_.append(first);
    }
  }
  return State::kPath;
}

State Parser::file_host() {
  // https://url.spec.whatwg.org/#file-host-state
  std::size_t j = p_;
  while (at(j) != kEof && at(j) != '/' && at(j) != '\\' && at(j) != '?' && at(j) != '#') ++j;
  std::string_view buffer = in_.substr(p_, j - p_);
  if (is_windows_drive_letter(buffer)) {
    // "file://C:/": the drive letter is the first path segment, not a host; the
    // path state reads it again from the same position.
    write_empty_host();
    begin_path();
    return State::kPath;
  }
  write_empty_host();
  p_ = j;
  if (buffer.empty()) return State::kPathStart;
  if (!parse_host_into_output(buffer)) return State::kFailure;
  if (std::string_view(out_).substr(o_.host_start) == "localhost") {
    out_.resize(o_.host_start);
    o_.host_end = o_.port_end = o_.host_start;
  }
  return State::kPathStart;
}

State Parser::path_start() {
  // https://url.spec.whatwg.org/#path-start-state
  begin_path();
  if (special()) {
    if (c() == '/' || c() == '\\') ++p_;
    return State::kPath;
  }
  if (c() == '?') {
    ++p_;
    start_query();
    return State::kQuery;
  }
  if (c() == '#') {
    ++p_;
    start_fragment();
    return State::kFragment;
  }
  if (c() != kEof) {
    if (c() == '/') ++p_;
    return State::kPath;
  }
  return State::kDone;
}

State Parser::path() {
  // https://url.spec.whatwg.org/#path-state, one segment per turn of the loop.
  while (true) {
    // Usually the whole segment is bytes copied as they are; the scan stops at its
    // end then, else the rest of the segment is found and encoded.
    const std::uint8_t ends = authority_stops();
    std::size_t j = scan(p_, kStopPathCopy);
    const bool verbatim =
        j == in_.size() || (kStopTable.bits[static_cast<unsigned char>(in_[j])] & ends) != 0;
    if (!verbatim) j = scan(j, ends);
    std::string_view segment = in_.substr(p_, j - p_);
    const int end = at(j);
    const bool slash = is_slash(end);
    if (is_double_dot(segment)) {
      shorten_path();
      if (!slash) out_.push_back('/');
    } else if (is_single_dot(segment)) {
      if (!slash) out_.push_back('/');
    } else {
      const bool path_empty = out_.size() == o_.path_start;
      out_.push_back('/');
      if (scheme_ == Scheme::kFile && path_empty && is_windows_drive_letter(segment)) {
        out_.push_back(segment[0]);
        out_.push_back(':');
      } else if (verbatim) {
        out_.append(segment);
      } else {
        append_encoded(out_, segment, detail::kPath);
      }
    }
    if (end == kEof) return State::kDone;
    p_ = j + 1;
    if (end == '?') {
      start_query();
      return State::kQuery;
    }
    if (end == '#') {
      start_fragment();
      return State::kFragment;
    }
  }
}

State Parser::opaque_path() {
  // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
  std::size_t j = p_;
  while (at(j) != kEof && at(j) != '?' && at(j) != '#') ++j;
  std::string_view text = in_.substr(p_, j - p_);
  if (at(j) != kEof && !text.empty() && text.back() == ' ') {
    // A space right before the query or fragment is encoded so that it survives
    // when the query or fragment is later removed.
    append_encoded(out_, text.substr(0, text.size() - 1), detail::kC0Control);
    out_ += "%20";
  } else {
    append_encoded(out_, text, detail::kC0Control);
  }
  if (at(j) == kEof) return State::kDone;
  p_ = j + 1;
  if (in_[j] == '?') {
    start_query();
    return State::kQuery;
  }
  start_fragment();
  return State::kFragment;
}

State Parser::query() {
  // https://url.spec.whatwg.org/#query-state
  std::size_t j = in_.find('#', p_);
  if (j == std::string_view::npos) j = in_.size();
  append_encoded(out_, in_.substr(p_, j - p_), special() ? detail::kSpecialQuery : detail::kQuery);
  if (j == in_.size()) return State::kDone;
  p_ = j + 1;
  start_fragment();
  return State::kFragment;
}

State Parser::fragment() {
  // https://url.spec.whatwg.org/#fragment-state
  append_encoded(out_, in_.substr(p_), detail::kFragment);
  return State::kDone;
}

void Parser::finish() {
  if (!o_.has_host) {
    auto pos = o_.scheme_end + 1;
    o_.username_start = o_.username_end = o_.password_end = pos;
    o_.host_start = o_.host_end = o_.port_end = pos;
    o_.port.reset();
  }
  // https://url.spec.whatwg.org/#url-serializing: a path starting with an empty
  // segment and no host would read as an authority, so "/." goes before it.
  std::uint32_t path_end = o_.query_start != Url::kNone ? o_.query_start
                           : o_.fragment_start != Url::kNone
                               ? o_.fragment_start
                               : static_cast<std::uint32_t>(out_.size());
  if (!o_.has_host && !o_.opaque_path && path_end - o_.path_start >= 2 &&
      out_[o_.path_start] == '/' && out_[o_.path_start + 1] == '/') {
    out_.insert(o_.path_start, "/.");
    o_.path_start += 2;
    if (o_.query_start != Url::kNone) o_.query_start += 2;
    if (o_.fragment_start != Url::kNone) o_.fragment_start += 2;
  }
}

Result<Url> Parser::run() {
  if (raw_.size() > kMaxInput) return Error{"URL too long"};
  // Remove leading and trailing C0 control or space, then every tab or newline.
  std::size_t b = 0, e = raw_.size();
  while (b < e && static_cast<unsigned char>(raw_[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw_[e - 1]) <= 0x20) --e;
  in_ = detail::clean_utf8(raw_.substr(b, e - b), scratch_, true);
  out_.reserve(in_.size() + 16);

  State state = State::kSchemeStart;
  while (true) {
    switch (state) {
      case State::kSchemeStart:
        state = scheme_start();
        break;
      case State::kScheme:
        state = scheme();
        break;
      case State::kNoScheme:
        state = no_scheme();
        break;
      case State::kSpecialRelativeOrAuthority:
        state = special_relative_or_authority();
        break;
      case State::kPathOrAuthority:
        state = path_or_authority();
        break;
      case State::kRelative:
        state = relative();
        break;
      case State::kRelativeSlash:
        state = relative_slash();
        break;
      case State::kSpecialAuthoritySlashes:
        state = special_authority_slashes();
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        state = special_authority_ignore_slashes();
        break;
      case State::kAuthority:
        state = authority();
        break;
      case State::kHost:
        state = host();
        break;
      case State::kPort:
        state = port();
        break;
      case State::kFile:
        state = file();
        break;
      case State::kFileSlash:
        state = file_slash();
        break;
      case State::kFileHost:
        state = file_host();
        break;
      case State::kPathStart:
        state = path_start();
        break;
      case State::kPath:
        state = path();
        break;
      case State::kOpaquePath:
        state = opaque_path();
        break;
      case State::kQuery:
        state = query();
        break;
      case State::kFragment:
        state = fragment();
        break;
      case State::kDone:
        finish();
        if (out_.size() >= Url::kNone) return Error{"URL too long"};
        return Url(std::move(out_), o_);
      case State::kFailure:
        return Error{error_};
    }
  }
}

}  // namespace

Result<Url> detail::parse_with_states(std::string_view input, const Url* base) {
  return Parser(input, base).run();
}

Result<Url> parse(std::string_view input, const Url* base) {
  if (auto plain = detail::parse_plain(input)) return std::move(*plain);
  return Parser(input, base).run();
}

std::optional<Url> parse_optional(std::string_view input, const Url* base) {
  auto result = parse(input, base);
  if (!result.ok()) return std::nullopt;
  return std::move(result).value();
}

}  // namespace cuspira::url
