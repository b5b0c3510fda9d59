// Feeds arbitrary text to the message transport's parser, as a page's postMessage call
// would, then does with a parsed request everything the bridge does with one: copies it,
// writes the body out, compares it, and builds the answer scripts. All of those walk the
// body recursively, so this checks that no input gets past the parser's limits.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/bounded_json.h"
#include "bridge/request.h"
#include "harness.h"

namespace bridge = cuspira::bridge;
using cuspira::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = bridge::parse_message(text, "https://app.cuspira.com/index.html");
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
