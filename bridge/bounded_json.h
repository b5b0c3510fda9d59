// Limits on what a page may hand the bridge, checked while the input is read and before
// anything walks it recursively (copying, writing out or comparing a JSON value recurses
// once per nesting level, so an unbounded value could exhaust the stack).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cuspira::bridge {

// The deepest nesting of arrays and objects a request may carry, counting the outermost
// container as level 1. Real command arguments are a few levels deep.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The largest request a page may send: a scheme request body or a message text. An
// image of 4096 x 4096 RGBA pixels fits.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{64} << 20;

// The most JSON values (every scalar, array and object, the outermost included) a
// request may hold. Building a value costs several times its text, and a text of 64 MiB
// can hold 33 million tiny ones; a few million leave room for every real call (the RGBA
// pixels of a 1024 x 1024 image sent as a JSON array are 4 million).
inline constexpr std::size_t kMaxJsonValues = std::size_t{1} << 23;

struct BoundedJson {
  nlohmann::json value;
  // Containers nested deeper than the limit were read but not built: `value` holds null
  // in their place.
  bool too_deep = false;
};

// Parses JSON text without recursion. Any thread; pure. Fails with a short message when
// the text is not one JSON value.
Result<BoundedJson> parse_bounded_json(std::string_view text,
                                       std::size_t max_depth = kMaxJsonDepth);

// Builds one JSON value from a parser's events (nlohmann's SAX interface) with an explicit
// stack of the open containers, so nothing recurses. Containers beyond `max_depth` are
// skipped with their contents, and null stands in their place. `parse_bounded_json` is
// this builder fed by the parser; a reader that builds only parts of a document feeds it
// the events of those parts.
class BoundedJsonBuilder {
 public:
  using json = nlohmann::json;

  explicit BoundedJsonBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool v) { return add(json(v)); }
  bool number_integer(json::number_integer_t v) { return add(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(json(v)); }
  bool string(json::string_t& v) { return add(json(std::move(v))); }
  bool binary(json::binary_t& v) { return add(json(std::move(v))); }
  bool key(json::string_t& k);
  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // Whether the value is whole: a value was given and every container it opened is closed.
  bool complete() const { return started_ && open_.empty() && skipped_ == 0; }
  BoundedJson take() { return BoundedJson{std::move(root_), too_deep_}; }

 private:
  json* place(json value);
  bool add(json value);
  bool open(json container);
  bool close();

  std::size_t max_depth_;
  json root_;
  bool started_ = false;
  std::vector<json*> open_;
  std::string key_;
  std::size_t skipped_ = 0;  // how many skipped containers are open
  bool too_deep_ = false;
};

// One value of the outermost object, as the scan meets it: its name and, for a string or a
// number, its text, both as they stand in the input (a string's text without its quotes,
// escapes not yet decoded).
struct JsonMember {
  enum class Kind { kString, kNumber, kTrue, kFalse, kNull, kObject, kArray };
  std::string_view name;
  bool name_escaped = false;  // the name holds a backslash escape
  Kind kind = Kind::kNull;
  std::string_view text;  // strings and numbers only
  bool text_escaped = false;
};

// Receives the members of the outermost object, in order, while a scan runs.
class JsonMemberSink {
 public:
  virtual ~JsonMemberSink() = default;
  virtual void member(const JsonMember& member) = 0;
};

// What one pass over a JSON text finds, without building anything.
struct JsonScan {
  bool valid = false;         // the text is one JSON value (as the parser reads it)
  bool is_object = false;     // that value is an object
  std::size_t values = 0;     // every value, the outermost included
  std::size_t max_depth = 0;  // the deepest nesting of arrays and objects (outermost: 1)
};

// Reads `text` once, front to back, checking it against the JSON grammar (and its strings
// against UTF-8, as the parser does), counting its values and its depth, and handing the
// members of the outermost object to `members` when given. Allocates nothing per value
// (one bit per open container); nothing recurses. Any thread; pure. A text the scan takes
// for valid may still fail the parser only where a number is too large for a double.
JsonScan scan_json(std::string_view text, JsonMemberSink* members = nullptr);

// Decodes the text of a JSON string as it stands between its quotes (escapes resolved to
// UTF-8) into `out`, which is cleared first. The text must have passed scan_json.
void decode_json_string(std::string_view text, std::string& out);

// The error texts a request gets for crossing a limit.
std::string too_many_values_message();
std::string too_deep_message();
std::string too_large_message(std::string_view what);

}  // namespace cuspira::bridge
