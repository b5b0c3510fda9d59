// The two transports by which a page reaches the bridge, reduced to parsing and
// answer building:
// - the scheme transport: POST requests on the "ipc" scheme, answered with an HTTP-style
//   response;
// - the message transport: text passed to `window.ipc.postMessage`, answered by
//   evaluating a callback script in the page.
// All functions here are pure: the shell's adapters call them on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/types.h"
#include "common/result.h"

namespace cuspira::bridge {

// A scheme request is either a call for the common path or an answer ready to send.
using SchemeOutcome = std::variant<InvokeRequest, HttpResponse>;

// Whether a request carrying the invoke key `key` is worth reading further (the bridge
// asks whether it is one of this launch's keys). A request it refuses has its key and
// its other small fields read, but nothing built from its body or payload: the common
// path drops it for its key. Empty: every request is read whole.
using KeyGate = std::function<bool(std::string_view key)>;

// Parses one scheme request. OPTIONS gives the pre-flight answer, any method but POST
// the 405 answer, a failing header or body check a 500 text/plain answer with its
// message; every ready answer already carries the cross-origin headers. The key header
// is looked at before the body: a body is read only for a key `gate` lets through.
SchemeOutcome parse_scheme_request(const HttpRequest& request, const KeyGate& gate = {});
// The same, taking the request's body and headers over instead of copying them.
SchemeOutcome parse_scheme_request(HttpRequest&& request, const KeyGate& gate = {});

// The scheme answer for a reply: status 200, Content-Type application/json (results and
// errors) or application/octet-stream (raw results), the response-status header "ok" or
// "error", and the cross-origin headers.
HttpResponse scheme_reply_response(const InvokeReply& reply);
// The same, moving a raw result's bytes into the body instead of copying them.
HttpResponse scheme_reply_response(InvokeReply&& reply);

// The 500 answer for a request whose web view is gone.
HttpResponse webview_gone_response();

// Parses the text of one `window.ipc.postMessage` call; `page_url` is the URL of the
// page that sent it, as the web view reports it (none when it has no valid one). Errors
// carry the parser's message. A first pass reads the message's key and small fields and
// counts its values, building nothing; the payload and the options are built only when
// the key is there and `gate` lets it through, and the message is within the limits.
Result<InvokeRequest> parse_message(std::string_view text, std::optional<url::Url> page_url,
                                    const KeyGate& gate = {});
// The same with the page's URL as text.
Result<InvokeRequest> parse_message(std::string_view text, std::string_view page_url,
                                    const KeyGate& gate = {});

// "console.error(<message as JSON string>)".
std::string console_error_script(std::string_view message);

// "window.<internals>.runCallback(<id>, <value>)".
std::string run_callback_script(std::uint32_t callback_id, std::string_view value_script);

// The callback script answering `reply` on the message transport.
std::string reply_script(const InvokeReply& reply, std::uint32_t success_id,
                         std::uint32_t error_id);

// Percent-decodes `text` ("%3A" -> ":"); malformed escapes are kept as they are.
std::string percent_decode(std::string_view text);

// Whether every byte is visible ASCII, space or tab (what a header value may hold to be
// read as text).
bool is_visible_ascii(std::string_view text);

// A decimal unsigned 32-bit number written with digits only (no sign, no spaces), as
// the callback, error and channel-id headers carry it; nullopt otherwise.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace cuspira::bridge
