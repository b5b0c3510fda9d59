/*
 * Reads typed arguments out of a command's JSON body and words the errors for those that don't
 * fit. The typed readers all go through value(), which settles whether the body is an object and
 * the key is present, and then check the type themselves. No text is converted to a number or
 * boolean; a mismatch is reported with the type that was found.
 */
#include "shell/command_args.h"

#include <cmath>
#include <cstdint>

namespace casement::commands {

using nlohmann::json;

std::string describe_json_type(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
      return "bytes";
    case json::value_t::discarded:
      return "nothing";
    // The remaining types are the signed, unsigned and floating-point numbers, which share one
    // name in error texts.
    default:
      return "a number";
  }
}

cuspira::Error invalid_arg(std::string_view command, std::string_view key,
                           std::string_view reason) {
  return cuspira::Error{"invalid args `" + std::string(key) + "` for command `" +
                        std::string(command) + "`: " + std::string(reason)};
}

cuspira::Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return invalid_arg(command_, key, reason);
}

// The returned pointer refers into the body, so it is valid only while the body lives unchanged.
// An explicit null counts as a missing key.
cuspira::Result<const json*> CommandArgs::value(std::string_view key) const {
  if (body_ == nullptr || !body_->is_object()) {
    return invalid(key, "command arguments must be a JSON object");
  }
  auto it = body_->find(key);
  if (it == body_->end() || it->is_null()) {
    return invalid(key, "missing required key " + std::string(key));
  }
  return &*it;
}

cuspira::Result<std::string> CommandArgs::text(std::string_view key) const {
  CUSPIRA_TRY(found, value(key));
  if (!(*found)->is_string()) {
    return invalid(key, "expected a string, found " + describe_json_type(**found));
  }
  return (*found)->get<std::string>();
}

cuspira::Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  // With a body that is not an object this check is skipped, so text() below reports the error
  // instead of the argument passing as absent.
  if (body_ != nullptr && body_->is_object()) {
    auto it = body_->find(key);
    if (it == body_->end() || it->is_null()) return std::optional<std::string>();
  }
  CUSPIRA_TRY(found, text(key));
  return std::optional<std::string>(std::move(*found));
}

cuspira::Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  CUSPIRA_TRY(found, value(key));
  if (!(*found)->is_array()) {
    return invalid(key, "expected an array of strings, found " + describe_json_type(**found));
  }
  std::vector<std::string> out;
  // One item of the wrong type fails the whole list; an empty array gives an empty list.
  for (const json& item : **found) {
    if (!item.is_string()) {
      return invalid(
          key, "expected an array of strings, found an item that is " + describe_json_type(item));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

cuspira::Result<bool> CommandArgs::boolean(std::string_view key) const {
  CUSPIRA_TRY(found, value(key));
  if (!(*found)->is_boolean()) {
    return invalid(key, "expected a boolean, found " + describe_json_type(**found));
  }
  return (*found)->get<bool>();
}

cuspira::Result<std::int64_t> CommandArgs::integer(std::string_view key) const {
  CUSPIRA_TRY(found, value(key));
  const json& v = **found;
  if (v.is_number_integer()) {
    // Values above INT64_MAX are stored unsigned and would wrap in the conversion below:
    // 18446744073709551615 would come out as -1.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) {
      return invalid(key, "expected an integer, found a number out of range");
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bounds are tested before the cast, which is undefined for a double that doesn't fit the
    // integer type. They also stop infinities, and NaN fails every comparison. Inside them a
    // double holds each whole number exactly.
    if (d > -1e15 && d < 1e15 && d == std::trunc(d)) {
      return static_cast<std::int64_t>(d);
    }
    return invalid(key, "expected an integer, found a fractional number");
  }
  return invalid(key, "expected an integer, found " + describe_json_type(v));
}

cuspira::Result<std::int64_t> CommandArgs::integer_in(std::string_view key, std::int64_t min,
                                                      std::int64_t max,
                                                      std::string_view range) const {
  auto found = integer(key);
  // Both ends are allowed: with 1 to 10, 10 passes and 11 gives the caller's range text. A missing
  // or mistyped argument keeps the error from integer().
  if (found && (*found < min || *found > max)) return invalid(key, range);
  return found;
}

}  // namespace casement::commands
