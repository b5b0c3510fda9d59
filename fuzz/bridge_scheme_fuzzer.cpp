// Feeds arbitrary bytes to the scheme transport's parser as one "ipc" request (framing in
// harness.h: method line, URI line, header lines, empty line, body), then does with a
// parsed request what the bridge does: copies it, writes a JSON body out and answers it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "bridge/bounded_json.h"
#include "bridge/request.h"
#include "common/http.h"
#include "harness.h"

namespace bridge = cuspira::bridge;
using cuspira::fuzz::require;

namespace {

// Every ready answer carries the cross-origin headers.
void check_ready_answer(const cuspira::HttpResponse& response) {
  require(response.status == 200 || response.status == 405 || response.status == 500);
  require(cuspira::find_header(response.headers, "Access-Control-Allow-Origin") != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = cuspira::fuzz::scheme_request_from(
      std::string_view(reinterpret_cast<const char*>(data), size));
  auto outcome = bridge::parse_scheme_request(request);
  if (const auto* answer = std::get_if<cuspira::HttpResponse>(&outcome)) {
    check_ready_answer(*answer);
    return 0;
  }
  auto& parsed = std::get<bridge::InvokeRequest>(outcome);
  const bridge::InvokeRequest copy = parsed;
  require(copy.headers == request.headers);
  if (const auto* body = std::get_if<nlohmann::json>(&parsed.body)) {
    require(*std::get_if<nlohmann::json>(&copy.body) == *body);
    const auto reply = bridge::InvokeReply::json(*body);
    auto again = bridge::parse_bounded_json(reply.json_text());
    require(again.ok() && !again->too_deep);
    require(bridge::dump_json(again->value) == reply.json_text());
    check_ready_answer(bridge::scheme_reply_response(reply));
    check_ready_answer(bridge::scheme_reply_response(bridge::InvokeReply::error_value(*body)));
  } else {
    const auto& bytes = std::get<bridge::Bytes>(parsed.body);
    require(parsed.body_error.empty() ? bytes == request.body : bytes.empty());
    check_ready_answer(bridge::scheme_reply_response(bridge::InvokeReply::raw(bytes)));
  }
  if (!parsed.body_error.empty()) {
    check_ready_answer(
        bridge::scheme_reply_response(bridge::InvokeReply::error(parsed.body_error)));
  }
  return 0;
}
