// Reading a command's named arguments from its JSON body, with the error texts a page
// developer sees: "invalid args `<key>` for command `<command>`: <reason>". Pure; any
// thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace casement::commands {

// "invalid args `<key>` for command `<command>`: <reason>".
cuspira::Error invalid_arg(std::string_view command, std::string_view key, std::string_view reason);

// The arguments of one call. `body` is the call's JSON body or nullptr for a raw body;
// it must outlive this object.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json* body)
      : command_(command), body_(body) {}

  cuspira::Result<std::string> text(std::string_view key) const;
  // Absent or null gives nullopt; any other non-text value is an error.
  cuspira::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  cuspira::Result<std::vector<std::string>> text_list(std::string_view key) const;
  cuspira::Result<bool> boolean(std::string_view key) const;
  cuspira::Result<std::int64_t> integer(std::string_view key) const;
  // An integer from `min` to `max`; outside that range the error gives `range` as reason.
  cuspira::Result<std::int64_t> integer_in(std::string_view key, std::int64_t min, std::int64_t max,
                                           std::string_view range) const;
  // The raw value of a required key.
  cuspira::Result<const nlohmann::json*> value(std::string_view key) const;

  // The error for argument `key` of this command (invalid_arg's text).
  cuspira::Error invalid(std::string_view key, std::string_view reason) const;

 private:
  std::string command_;
  const nlohmann::json* body_;
};

// The JSON type name used in error texts ("a number", "null", ...).
std::string describe_json_type(const nlohmann::json& value);

}  // namespace casement::commands
