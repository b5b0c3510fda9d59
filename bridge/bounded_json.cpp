#include "bridge/bounded_json.h"

#include <vector>

namespace cuspira::bridge {
namespace {

using nlohmann::json;

// Builds a JSON value from the parser's events with an explicit stack of the open
// containers. Containers beyond the depth limit are skipped, their contents with them.
class BoundedBuilder {
 public:
  explicit BoundedBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool v) { return add(json(v)); }
  bool number_integer(json::number_integer_t v) { return add(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(json(v)); }
  bool string(json::string_t& v) { return add(json(std::move(v))); }
  bool binary(json::binary_t& v) { return add(json(std::move(v))); }
  bool key(json::string_t& k) {
    if (skipped_ == 0) key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  BoundedJson take() { return BoundedJson{std::move(root_), too_deep_}; }

 private:
  // Adds `value` to the innermost open container (or makes it the root) and returns
  // where it now lives. Only the innermost container changes, so the pointers kept for
  // the outer ones stay valid.
  json* place(json value) {
    if (open_.empty()) {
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
  bool add(json value) {
    if (skipped_ == 0) place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (skipped_ > 0 || open_.size() >= max_depth_) {
      if (skipped_ == 0) place(json(nullptr));
      ++skipped_;
      too_deep_ = true;
      return true;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
    } else if (!open_.empty()) {
      open_.pop_back();
    }
    return true;
  }

  std::size_t max_depth_;
  json root_;
  std::vector<json*> open_;
  std::string key_;
  std::size_t skipped_ = 0;  // how many skipped containers are open
  bool too_deep_ = false;
};

}  // namespace

Result<BoundedJson> parse_bounded_json(std::string_view text, std::size_t max_depth) {
  BoundedBuilder builder(max_depth);
  if (!json::sax_parse(text.begin(), text.end(), &builder)) return Error{"not valid JSON"};
  return builder.take();
}

std::string too_deep_message() {
  return "the request nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) +
         " levels";
}

std::string too_large_message(std::string_view what) {
  return std::string(what) + " is larger than " + std::to_string(kMaxRequestBytes) + " bytes";
}

}  // namespace cuspira::bridge
