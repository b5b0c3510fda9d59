#include "bridge/bounded_json.h"

#include <vector>

namespace cuspira::bridge {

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

std::string too_deep_message() {
  return "the request nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) +
         " levels";
}

std::string too_large_message(std::string_view what) {
  return std::string(what) + " is larger than " + std::to_string(kMaxRequestBytes) + " bytes";
}

}  // namespace cuspira::bridge
