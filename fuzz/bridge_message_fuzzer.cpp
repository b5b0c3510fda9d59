// Feeds arbitrary text to the message transport's parser, as a page's postMessage call
// would, then does with a parsed request everything the bridge does with one: copies it,
// writes the body out, compares it, and builds the answer scripts. All of those walk the
// body recursively, so this checks that no input gets past the parser's limits.
//
// The parser reads the message's fields from the JSON parser's events without building the
// whole message. Every input is also read the plain way, by building the whole message as
// a JSON value and looking its fields up, and both readings must agree: on the error, or on
// every field of the request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bounded_json.h"
#include "bridge/protocol.h"
#include "bridge/request.h"
#include "harness.h"

namespace bridge = cuspira::bridge;
using cuspira::fuzz::require;
using nlohmann::json;

// The plain reading: the whole message built as a JSON value, each field looked up in it.
// Gives the same error texts as the parser, or the fields of the request.
struct PlainReading {
  std::string error;
  std::string cmd, key;
  std::uint32_t callback = 0, error_id = 0;
  json payload;
  cuspira::HeaderList headers;
  bool too_deep = false;
};

PlainReading read_plainly(std::string_view text) {
  PlainReading out;
  auto fail = [&](std::string message) {
    out.error = std::move(message);
    return out;
  };
  if (text.size() > bridge::kMaxRequestBytes)
    return fail("the message is larger than 67108864 bytes");
  auto parsed = bridge::parse_bounded_json(text);
  if (!parsed) return fail("message is not valid JSON");
  const json& message = parsed->value;
  if (!message.is_object()) return fail("message must be a JSON object");
  auto text_field = [&](std::string_view name, std::string& into) -> std::optional<std::string> {
    auto it = message.find(name);
    if (it == message.end()) return "missing field `" + std::string(name) + "`";
    if (!it->is_string()) return "field `" + std::string(name) + "` must be a string";
    into = it->get<std::string>();
    return std::nullopt;
  };
  auto id_field = [&](std::string_view name, std::uint32_t& into) -> std::optional<std::string> {
    auto it = message.find(name);
    if (it == message.end()) return "missing field `" + std::string(name) + "`";
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) {
      return "field `" + std::string(name) + "` must be an unsigned 32-bit integer";
    }
    into = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    return std::nullopt;
  };
  if (auto e = text_field("cmd", out.cmd)) return fail(*e);
  if (auto e = id_field("callback", out.callback)) return fail(*e);
  if (auto e = id_field("error", out.error_id)) return fail(*e);
  auto payload = message.find("payload");
  if (payload == message.end()) return fail("missing field `payload`");
  out.payload = *payload;
  // Options are read only in a message that carries a key (any text: the parser is asked
  // without a gate here) and is within the limits; a message past the limits is answered
  // with the limit.
  auto key = message.find(bridge::protocol::kInvokeKeyField);
  const bool keyed = key != message.end() && key->is_string();
  auto options = parsed->too_deep || !keyed ? message.end() : message.find("options");
  if (options != message.end() && !options->is_null()) {
    if (!options->is_object()) return fail("field `options` must be an object");
    auto map = options->find("headers");
    if (map != options->end() && !map->is_null()) {
      if (!map->is_object()) return fail("field `options.headers` must be an object");
      for (const auto& [name, value] : map->items()) {
        if (!value.is_string()) return fail("header `" + name + "` must be a string");
        out.headers.emplace_back(name, value.get<std::string>());
      }
      auto blocked = options->find("customProtocolIpcBlocked");
      if (blocked != options->end() && !blocked->is_boolean() && !blocked->is_null()) {
        return fail("field `options.customProtocolIpcBlocked` must be a boolean");
      }
    }
  }
  if (auto e = text_field(bridge::protocol::kInvokeKeyField, out.key)) return fail(*e);
  out.too_deep = parsed->too_deep;
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = bridge::parse_message(text, "https://app.cuspira.com/index.html");
  const PlainReading plain = read_plainly(text);
  if (!parsed) {
    require(parsed.error() == plain.error);
  } else {
    require(plain.error.empty());
    require(parsed->command == plain.cmd && parsed->invoke_key == plain.key);
    require(parsed->success_id == plain.callback && parsed->error_id == plain.error_id);
    require(parsed->headers == plain.headers);
    require(parsed->body_error.empty() != plain.too_deep);
    if (plain.too_deep) {
      require(std::get_if<json>(&parsed->body)->is_null());
    } else {
      require(*std::get_if<json>(&parsed->body) == plain.payload);
    }
  }
  // Read with a gate that lets no key through: nothing is built, and the errors are the
  // same but for those of the options, which are not read then.
  auto gated = bridge::parse_message(text, "https://app.cuspira.com/index.html",
                                     [](std::string_view) { return false; });
  const bool options_error =
      plain.error.starts_with("field `options") || plain.error.starts_with("header `");
  if (gated) {
    require(plain.error.empty() || options_error);
    require(std::get_if<json>(&gated->body)->is_null() && gated->command.empty());
    if (plain.error.empty()) require(gated->invoke_key == plain.key);
  } else {
    require(gated.error() == plain.error || options_error);
  }
  if (!parsed) {
    // A failure is only told to the page's console.
    require(!bridge::console_error_script(parsed.error()).empty());
    return 0;
  }
  const bridge::InvokeRequest copy = *parsed;
  const auto* body = std::get_if<nlohmann::json>(&parsed->body);
  require(body != nullptr);
  require(*std::get_if<nlohmann::json>(&copy.body) == *body);
  require(copy.command == parsed->command && copy.invoke_key == parsed->invoke_key);
  require(copy.origin.href() == parsed->origin.href());

  // The body as a command would echo it, on both transports.
  const auto reply = bridge::InvokeReply::json(*body);
  require(!bridge::reply_script(reply, parsed->success_id, parsed->error_id).empty());
  require(bridge::scheme_reply_response(reply).status == 200);
  // What the bridge writes out is JSON that reads back, within the limits, to a value
  // that is written out the same way.
  auto again = bridge::parse_bounded_json(reply.json_text());
  require(again.ok() && !again->too_deep);
  require(bridge::dump_json(again->value) == reply.json_text());
  if (!parsed->body_error.empty()) {
    require(parsed->body_error == bridge::too_deep_message());
    require(!bridge::reply_script(bridge::InvokeReply::error(parsed->body_error),
                                  parsed->success_id, parsed->error_id)
                 .empty());
  }
  return 0;
}
