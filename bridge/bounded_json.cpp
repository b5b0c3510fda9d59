#include "bridge/bounded_json.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/utf8.h"

namespace cuspira::bridge {
namespace {

// Byte classes for the string loop: 0 for a byte that is simply part of the string.
enum : std::uint8_t { kPlain = 0, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<std::uint8_t, 256> string_classes() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kControl;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kHigh;
  table['"'] = kQuote;
  table['\\'] = kBackslash;
  return table;
}
constexpr std::array<std::uint8_t, 256> kStringClass = string_classes();

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scan's cursor over the text, with the pieces of the grammar it checks.
class Scanner {
 public:
  using Byte = unsigned char;
  Scanner(const Byte* p, const Byte* end) : p_(p), end_(end) {}

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool at_end() const { return p_ == end_; }
  Byte peek() const { return *p_; }
  void advance() { ++p_; }
  const Byte* where() const { return p_; }

  // A four-digit \u escape's code unit, the cursor just past the "u".
  int code_unit() {
    if (end_ - p_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    p_ += 4;
    return unit;
  }

  // The rest of a string, the cursor just past its opening quote; on success the cursor
  // is past the closing quote and `escaped` tells whether a backslash occurred.
  bool string(bool& escaped) {
    escaped = false;
    while (true) {
      while (p_ != end_ && kStringClass[*p_] == kPlain) ++p_;
      if (p_ == end_) return false;
      switch (kStringClass[*p_]) {
        case kQuote:
          ++p_;
          return true;
        case kBackslash:
          escaped = true;
          if (!escape()) return false;
          break;
        case kControl:
          return false;
        default:
          if (!utf8_sequence()) return false;
      }
    }
  }

  // A number, the cursor on its first byte (a minus or a digit). Like the parser, it
  // refuses a number too large for a double; only a number that may be one (more than
  // 300 places) is converted to find out.
  bool number() {
    const Byte* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    std::size_t places = 0;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      places = digits();
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (digits() == 0) return false;
    }
    std::size_t exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      const bool negative = p_ != end_ && *p_ == '-';
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const Byte* exponent_start = p_;
      if (digits() == 0) return false;
      if (!negative) {
        for (const Byte* d = exponent_start; d != p_ && exponent < 100000; ++d) {
          exponent = exponent * 10 + (*d - '0');
        }
      }
    }
    if (places + exponent <= 300) return true;
    const std::string token(reinterpret_cast<const char*>(start), p_ - start);
    return std::isfinite(std::strtod(token.c_str(), nullptr));
  }

  // `word` at the cursor (true, false, null).
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

 private:
  // How many digits were read.
  std::size_t digits() {
    const Byte* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return static_cast<std::size_t>(p_ - start);
  }

  // One escape, the cursor on its backslash. A \u escape of a high surrogate must be
  // followed by one of a low surrogate; a low surrogate alone is refused.
  bool escape() {
    ++p_;
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u': {
        const int unit = code_unit();
        if (unit < 0) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        const int low = code_unit();
        return low >= 0xDC00 && low <= 0xDFFF;
      }
      default:
        return false;
    }
  }

  // One UTF-8 sequence of two to four bytes (RFC 3629: no overlong forms, no surrogates,
  // nothing past U+10FFFF), the cursor on its first byte.
  bool utf8_sequence() {
    const Byte lead = *p_;
    Byte low = 0x80, high = 0xBF;
    int more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ <= more) return false;
    ++p_;
    for (int i = 0; i < more; ++i, ++p_) {
      if (*p_ < low || *p_ > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    return true;
  }

  const Byte* p_;
  const Byte* end_;
};

// Whether each open container is an object, one bit per level: the first 256 levels in
// place (nothing allocated for any text within the depth limit), deeper ones on the heap.
class OpenContainers {
 public:
  void push(bool object) {
    std::uint64_t& word = word_at(depth_ / 64);
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    word = object ? (word | bit) : (word & ~bit);
    ++depth_;
  }
  void pop() { --depth_; }
  std::size_t depth() const { return depth_; }
  bool object_open() const {
    const std::size_t top = depth_ - 1;
    const std::size_t index = top / 64;
    const std::uint64_t word = index < kInPlace ? in_place_[index] : deeper_[index - kInPlace];
    return (word >> (top % 64)) & 1;
  }

 private:
  static constexpr std::size_t kInPlace = 4;
  std::uint64_t& word_at(std::size_t index) {
    if (index < kInPlace) return in_place_[index];
    if (index - kInPlace == deeper_.size()) deeper_.push_back(0);
    return deeper_[index - kInPlace];
  }

  std::array<std::uint64_t, kInPlace> in_place_{};
  std::vector<std::uint64_t> deeper_;
  std::size_t depth_ = 0;
};

}  // namespace

JsonScan scan_json(std::string_view text, JsonMemberSink* members) {
  using Byte = Scanner::Byte;
  using Kind = JsonMember::Kind;
  JsonScan out;
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* const end = p + text.size();
  // The parser reads past a UTF-8 byte order mark at the very start.
  if (text.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  // The cursor lives in `p`, a local the compiler keeps in a register; the pieces of the
  // grammar that are not on the path of every value run on a Scanner made on the spot.
  auto with_scanner = [&](auto&& step) {
    Scanner in(p, end);
    const bool ok = step(in);
    p = in.where();
    return ok;
  };
  auto skip_space = [&] {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  };
  OpenContainers open;
  bool in_object = false;  // whether the innermost open container is an object
  std::size_t values = 0;
  JsonMember member;
  Kind kind = Kind::kNull;
  const Byte* start = nullptr;
  const Byte* stop = nullptr;
  bool escaped = false;

  // A member of the outermost object is handed over once its value has been read.
  auto report = [&] {
    if (members == nullptr || open.depth() != 1 || !out.is_object) return;
    member.kind = kind;
    member.text = std::string_view(reinterpret_cast<const char*>(start),
                                   static_cast<std::size_t>(stop - start));
    member.text_escaped = escaped;
    members->member(member);
  };

value:
  skip_space();
  if (p == end) return out;
  ++values;
  start = p;
  escaped = false;
  switch (*p) {
    case '{':
    case '[': {
      const bool object = *p == '{';
      ++p;
      if (open.depth() == 0) out.is_object = object;
      kind = object ? Kind::kObject : Kind::kArray;
      stop = start;
      report();
      out.max_depth = std::max(out.max_depth, open.depth() + 1);
      skip_space();
      if (p != end && *p == (object ? '}' : ']')) {
        ++p;  // empty: nothing to keep open
        goto after;
      }
      open.push(object);
      in_object = object;
      if (object) goto name;
      goto value;
    }
    case '"':
      ++p;
      if (!with_scanner([&](Scanner& in) { return in.string(escaped); })) return out;
      kind = Kind::kString;
      ++start;
      stop = p - 1;
      break;
    case '0':
      // The commonest number of a large payload, read without the general path.
      ++p;
      if (p != end && (*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9'))) {
        p = start;
        if (!with_scanner([](Scanner& in) { return in.number(); })) return out;
      }
      kind = Kind::kNumber;
      stop = p;
      break;
    case '-':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      if (!with_scanner([](Scanner& in) { return in.number(); })) return out;
      kind = Kind::kNumber;
      stop = p;
      break;
    case 't':
      if (!with_scanner([](Scanner& in) { return in.literal("true"); })) return out;
      kind = Kind::kTrue;
      stop = p;
      break;
    case 'f':
      if (!with_scanner([](Scanner& in) { return in.literal("false"); })) return out;
      kind = Kind::kFalse;
      stop = p;
      break;
    case 'n':
      if (!with_scanner([](Scanner& in) { return in.literal("null"); })) return out;
      kind = Kind::kNull;
      stop = p;
      break;
    default:
      return out;
  }
  report();

after:
  skip_space();
  if (open.depth() == 0) {
    // As for the parser, a NUL byte ends the text (what follows it is not read).
    out.valid = p == end || *p == '\0';
    out.values = values;
    return out;
  }
  if (p == end) return out;
  if (*p == ',') {
    ++p;
    if (in_object) goto name;
    goto value;
  }
  if (*p != (in_object ? '}' : ']')) return out;
  ++p;
  open.pop();
  if (open.depth() > 0) in_object = open.object_open();
  goto after;

name:
  skip_space();
  if (p == end || *p != '"') return out;
  ++p;
  start = p;
  if (!with_scanner([&](Scanner& in) { return in.string(escaped); })) return out;
  if (open.depth() == 1) {
    member.name = std::string_view(reinterpret_cast<const char*>(start),
                                   static_cast<std::size_t>(p - 1 - start));
    member.name_escaped = escaped;
  }
  skip_space();
  if (p == end || *p != ':') return out;
  ++p;
  goto value;
}

void decode_json_string(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  auto unit_at = [&](std::size_t i) {
    int unit = 0;
    for (std::size_t k = i; k < i + 4 && k < text.size(); ++k) {
      unit = unit * 16 + std::max(0, hex_value(static_cast<unsigned char>(text[k])));
    }
    return unit;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp = static_cast<std::uint32_t>(unit_at(i + 1));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < text.size() && text[i + 1] == '\\') {
          const auto low = static_cast<std::uint32_t>(unit_at(i + 3));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(cp, out);
        break;
      }
      default:
        out.push_back(e);  // " \ /
    }
  }
}

// Adds `value` to the innermost open container (or makes it the root) and returns where it
// now lives. Only the innermost container changes, so the pointers kept for the outer ones
// stay valid.
nlohmann::json* BoundedJsonBuilder::place(json value) {
  if (open_.empty()) {
    started_ = true;
    root_ = std::move(value);
    return &root_;
  }
  json& parent = *open_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return &parent.back();
  }
  json& slot = parent[key_];
  slot = std::move(value);
  return &slot;
}

bool BoundedJsonBuilder::key(json::string_t& k) {
  if (skipped_ == 0) key_ = std::move(k);
  return true;
}

bool BoundedJsonBuilder::add(json value) {
  if (skipped_ == 0) place(std::move(value));
  return true;
}

bool BoundedJsonBuilder::open(json container) {
  if (skipped_ > 0 || open_.size() >= max_depth_) {
    if (skipped_ == 0) place(json(nullptr));
    ++skipped_;
    too_deep_ = true;
    return true;
  }
  open_.push_back(place(std::move(container)));
  return true;
}

bool BoundedJsonBuilder::close() {
  if (skipped_ > 0) {
    --skipped_;
  } else if (!open_.empty()) {
    open_.pop_back();
  }
  return true;
}

Result<BoundedJson> parse_bounded_json(std::string_view text, std::size_t max_depth) {
  BoundedJsonBuilder builder(max_depth);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder))
    return Error{"not valid JSON"};
  return builder.take();
}

std::string too_many_values_message() {
  return "the request holds more than " + std::to_string(kMaxJsonValues) + " JSON values";
}

std::string too_deep_message() {
  return "the request nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) +
         " levels";
}

std::string too_large_message(std::string_view what) {
  return std::string(what) + " is larger than " + std::to_string(kMaxRequestBytes) + " bytes";
}

}  // namespace cuspira::bridge
