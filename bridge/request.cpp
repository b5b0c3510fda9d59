#include "bridge/request.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "bridge/bounded_json.h"
#include "bridge/protocol.h"

namespace cuspira::bridge {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kOctetType = "application/octet-stream";
constexpr std::string_view kTextType = "text/plain";

std::string s(std::string_view v) { return std::string(v); }

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void add_cors_headers(HttpResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", s(protocol::kResponseHeader));
}

// Every answer of the bridge's own carries at most this many headers.
constexpr std::size_t kAnswerHeaders = 4;

HttpResponse text_response(int status, std::string_view body) {
  HttpResponse response;
  response.status = status;
  response.headers.reserve(kAnswerHeaders);
  response.headers.emplace_back("Content-Type", s(kTextType));
  response.body = to_bytes(body);
  add_cors_headers(response);
  return response;
}

HttpResponse options_response() {
  HttpResponse response;
  response.status = 200;
  response.headers.reserve(kAnswerHeaders);
  response.headers.emplace_back("Access-Control-Allow-Headers", "*");
  add_cors_headers(response);
  return response;
}

// A header that must be present and readable as text.
Result<std::string> text_header(const HeaderList& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return Error{"missing " + s(name) + " header"};
  if (!is_visible_ascii(*value)) return Error{s(name) + " header value must be a string"};
  return *value;
}

Result<std::uint32_t> id_header(const HeaderList& headers, std::string_view name) {
  CUSPIRA_TRY(text, text_header(headers, name));
  auto id = parse_u32(*text);
  if (!id) return Error{s(name) + " header value must be a numeric string"};
  return *id;
}

Result<url::Url> origin_header(const HeaderList& headers) {
  const std::string* value = find_header(headers, "Origin");
  if (value == nullptr) return Error{"missing Origin header"};
  if (!is_visible_ascii(*value)) return Error{"Origin header value must be a string"};
  auto parsed = url::parse(*value);
  if (!parsed) return Error{"Origin header is not a valid URL"};
  return std::move(parsed).value();
}

bool is_token_char(char c) {
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alnum || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view v) {
  const auto first = v.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return v.substr(first, v.find_last_not_of(" \t") - first + 1);
}

bool is_token(std::string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), is_token_char);
}

// The lower-cased "type/subtype" of a media type, or nothing when `value` is not one.
std::optional<std::string> media_type_essence(std::string_view value) {
  const std::string_view essence = trim(value.substr(0, value.find(';')));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) ||
      !is_token(essence.substr(slash + 1))) {
    return std::nullopt;
  }
  std::string lower(essence);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return lower;
}

enum class BodyKind { kJson, kRaw };

Result<BodyKind> body_kind(const HeaderList& headers) {
  const std::string* value = find_header(headers, "Content-Type");
  if (value == nullptr || !is_visible_ascii(*value)) return BodyKind::kRaw;
  auto essence = media_type_essence(*value);
  if (!essence) return Error{"unknown content type"};
  if (*essence == kJsonType) return BodyKind::kJson;
  if (*essence == kOctetType) return BodyKind::kRaw;
  return Error{"content type " + *essence + " is not implemented"};
}

// The body, or a limit it crossed in `limit_error` (answered only after the key check).
// A raw body is taken over from `request`, not copied.
Result<InvokeBody> parse_body(HttpRequest& request, std::string& limit_error) {
  CUSPIRA_TRY(kind, body_kind(request.headers));
  if (request.body.size() > kMaxRequestBytes) {
    limit_error = too_large_message("the request body");
    return InvokeBody(Bytes());
  }
  if (*kind == BodyKind::kRaw) return InvokeBody(std::move(request.body));
  const std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                              request.body.size());
  auto json = parse_bounded_json(text);
  if (!json) return Error{"request body is not valid JSON"};
  if (json->too_deep) {
    limit_error = too_deep_message();
    return InvokeBody(nlohmann::json());
  }
  return InvokeBody(std::move(json->value));
}

// The command key: the URI's path without its leading "/", percent-decoded.
std::string command_from_uri(std::string_view uri) {
  std::string_view rest = uri;
  if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    const auto path_start = rest.find('/');
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    rest.remove_prefix(colon + 1);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return percent_decode(rest);
}

// Takes the body and the headers over from `request`.
Result<InvokeRequest> build_scheme_request(HttpRequest& request) {
  CUSPIRA_TRY(key, text_header(request.headers, protocol::kInvokeKeyHeader));
  CUSPIRA_TRY(origin, origin_header(request.headers));
  CUSPIRA_TRY(success, id_header(request.headers, protocol::kCallbackHeader));
  CUSPIRA_TRY(error, id_header(request.headers, protocol::kErrorHeader));
  std::string limit_error;
  CUSPIRA_TRY(body, parse_body(request, limit_error));
  return InvokeRequest{command_from_uri(request.uri),
                       *success,
                       *error,
                       std::move(origin).value(),
                       std::move(body).value(),
                       std::move(request.headers),
                       std::move(key).value(),
                       std::move(limit_error)};
}

// Message transport helpers: each reads one field of the message object.
Result<std::string> string_field(const nlohmann::json& message, std::string_view name) {
  auto it = message.find(name);
  if (it == message.end()) return Error{"missing field `" + s(name) + "`"};
  if (!it->is_string()) return Error{"field `" + s(name) + "` must be a string"};
  return it->get<std::string>();
}

Result<std::uint32_t> id_field(const nlohmann::json& message, std::string_view name) {
  auto it = message.find(name);
  if (it == message.end()) return Error{"missing field `" + s(name) + "`"};
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) {
    return Error{"field `" + s(name) + "` must be an unsigned 32-bit integer"};
  }
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

Result<HeaderList> option_headers(const nlohmann::json& message) {
  HeaderList headers;
  auto options = message.find("options");
  if (options == message.end() || options->is_null()) return headers;
  if (!options->is_object()) return Error{"field `options` must be an object"};
  auto map = options->find("headers");
  if (map == options->end() || map->is_null()) return headers;
  if (!map->is_object()) return Error{"field `options.headers` must be an object"};
  for (const auto& [name, value] : map->items()) {
    if (!value.is_string()) return Error{"header `" + name + "` must be a string"};
    headers.emplace_back(name, value.get<std::string>());
  }
  auto blocked = options->find("customProtocolIpcBlocked");
  if (blocked != options->end() && !blocked->is_boolean() && !blocked->is_null()) {
    return Error{"field `options.customProtocolIpcBlocked` must be a boolean"};
  }
  return headers;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b < 0x7f) || b == '\t';
  });
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

SchemeOutcome parse_scheme_request(const HttpRequest& request) {
  return parse_scheme_request(HttpRequest(request));
}

SchemeOutcome parse_scheme_request(HttpRequest&& request) {
  if (request.method == "OPTIONS") return options_response();
  if (request.method != "POST") return text_response(405, "only POST and OPTIONS are allowed");
  auto parsed = build_scheme_request(request);
  if (!parsed) return text_response(500, parsed.error());
  return std::move(parsed).value();
}

HttpResponse scheme_reply_response(const InvokeReply& reply) {
  HttpResponse response;
  response.status = 200;
  const bool raw = reply.kind() == InvokeReply::Kind::kRaw;
  response.headers.reserve(kAnswerHeaders);
  response.headers.emplace_back("Content-Type", s(raw ? kOctetType : kJsonType));
  response.headers.emplace_back(s(protocol::kResponseHeader), reply.is_error() ? "error" : "ok");
  response.body = raw ? reply.bytes() : to_bytes(reply.json_text());
  add_cors_headers(response);
  return response;
}

HttpResponse scheme_reply_response(InvokeReply&& reply) {
  if (reply.kind() != InvokeReply::Kind::kRaw) return scheme_reply_response(std::as_const(reply));
  Bytes bytes = reply.take_bytes();
  HttpResponse response = scheme_reply_response(std::as_const(reply));  // headers, empty body
  response.body = std::move(bytes);
  return response;
}

HttpResponse webview_gone_response() {
  return text_response(500, "failed to acquire webview reference");
}

Result<InvokeRequest> parse_message(std::string_view text, std::string_view page_url) {
  auto parsed = url::parse(page_url);
  return parse_message(text,
                       parsed ? std::optional<url::Url>(std::move(parsed).value()) : std::nullopt);
}

Result<InvokeRequest> parse_message(std::string_view text, std::optional<url::Url> page_url) {
  // Too large to read at all: like text that does not parse, only the console hears of
  // it, since nothing in it can be trusted to name a callback.
  if (text.size() > kMaxRequestBytes) return Error{too_large_message("the message")};
  auto parsed = parse_bounded_json(text);
  if (!parsed) return Error{"message is not valid JSON"};
  nlohmann::json& message = parsed->value;
  if (!message.is_object()) return Error{"message must be a JSON object"};
  CUSPIRA_TRY(command, string_field(message, "cmd"));
  CUSPIRA_TRY(success, id_field(message, "callback"));
  CUSPIRA_TRY(error, id_field(message, "error"));
  auto payload = message.find("payload");
  if (payload == message.end()) return Error{"missing field `payload`"};
  CUSPIRA_TRY(headers, option_headers(message));
  CUSPIRA_TRY(key, string_field(message, protocol::kInvokeKeyField));
  if (!page_url) return Error{"the page URL is not a valid URL"};
  // The fields above sit at the top levels and were read whole; a payload that went on
  // too deep is answered with the limit once the key has been checked.
  return InvokeRequest{std::move(command).value(),
                       *success,
                       *error,
                       std::move(*page_url),
                       InvokeBody(std::move(*payload)),
                       std::move(headers).value(),
                       std::move(key).value(),
                       parsed->too_deep ? too_deep_message() : std::string()};
}

std::string console_error_script(std::string_view message) {
  return "console.error(" + dump_json(message) + ")";
}

namespace {

// "window.<internals>.runCallback(<id>, " with room reserved for a value of `value_size`
// bytes and the closing parenthesis.
std::string callback_script_head(std::uint32_t callback_id, std::size_t value_size) {
  constexpr std::string_view kWindow = "window.";
  constexpr std::string_view kCall = ".runCallback(";
  const std::string id = std::to_string(callback_id);
  std::string script;
  script.reserve(kWindow.size() + protocol::kInternals.size() + kCall.size() + id.size() + 2 +
                 value_size + 1);
  script.append(kWindow).append(protocol::kInternals).append(kCall).append(id).append(", ");
  return script;
}

}  // namespace

std::string run_callback_script(std::uint32_t callback_id, std::string_view value_script) {
  std::string script = callback_script_head(callback_id, value_script.size());
  script.append(value_script).push_back(')');
  return script;
}

// The reply's value is written straight into the script: a large result is not copied on
// its way there.
std::string reply_script(const InvokeReply& reply, std::uint32_t success_id,
                         std::uint32_t error_id) {
  const std::uint32_t id = reply.is_error() ? error_id : success_id;
  if (reply.kind() != InvokeReply::Kind::kRaw) return run_callback_script(id, reply.json_text());
  std::string script = callback_script_head(id, 2 + 4 * reply.bytes().size());
  reply.append_script_value(script);
  script.push_back(')');
  return script;
}

}  // namespace cuspira::bridge
