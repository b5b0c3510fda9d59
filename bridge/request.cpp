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
// A raw body is taken over from `request`, not copied. Only the content type is looked
// at when `read` is false (a request whose key the bridge does not know): nothing is
// built from the body then. A JSON body is scanned once before it is built, so that one
// past the limits is refused without building any of it.
Result<InvokeBody> parse_body(HttpRequest& request, bool read, std::string& limit_error) {
  CUSPIRA_TRY(kind, body_kind(request.headers));
  if (!read) return InvokeBody(Bytes());
  if (request.body.size() > kMaxRequestBytes) {
    limit_error = too_large_message("the request body");
    return InvokeBody(Bytes());
  }
  if (*kind == BodyKind::kRaw) return InvokeBody(std::move(request.body));
  const std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                              request.body.size());
  const JsonScan scan = scan_json(text);
  if (!scan.valid) return Error{"request body is not valid JSON"};
  if (scan.max_depth > kMaxJsonDepth || scan.values > kMaxJsonValues) {
    limit_error = scan.max_depth > kMaxJsonDepth ? too_deep_message() : too_many_values_message();
    return InvokeBody(nlohmann::json());
  }
  auto json = parse_bounded_json(text);
  if (!json) return Error{"request body is not valid JSON"};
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
Result<InvokeRequest> build_scheme_request(HttpRequest& request, const KeyGate& gate) {
  CUSPIRA_TRY(key, text_header(request.headers, protocol::kInvokeKeyHeader));
  CUSPIRA_TRY(origin, origin_header(request.headers));
  CUSPIRA_TRY(success, id_header(request.headers, protocol::kCallbackHeader));
  CUSPIRA_TRY(error, id_header(request.headers, protocol::kErrorHeader));
  std::string limit_error;
  CUSPIRA_TRY(body, parse_body(request, !gate || gate(*key), limit_error));
  return InvokeRequest{command_from_uri(request.uri),
                       *success,
                       *error,
                       std::move(origin).value(),
                       std::move(body).value(),
                       std::move(request.headers),
                       std::move(key).value(),
                       std::move(limit_error)};
}

// ---- Message transport ----------------------------------------------------------------

// The top-level fields of a message, read straight from the parser's events: the command,
// the ids and the key are kept as they are read, and only the payload and the options are
// built as JSON values; every other field is read past. A field given twice counts with
// its last value. Containers nested deeper than kMaxJsonDepth (the message object being
// level 1), anywhere in the message, are skipped and reported as too deep.
class MessageReader {
 public:
  using json = nlohmann::json;

  // A text field ("cmd" or the key): present, and whether its value was a string.
  struct Text {
    bool present = false;
    bool is_string = false;
    std::string value;
  };
  // An id field: present, and whether its value was an unsigned 32-bit integer.
  struct Id {
    bool present = false;
    bool valid = false;
    std::uint32_t value = 0;
  };

  bool null() {
    return scalar([](BoundedJsonBuilder& b) { b.null(); });
  }
  bool boolean(bool v) {
    return scalar([&](BoundedJsonBuilder& b) { b.boolean(v); });
  }
  bool number_integer(json::number_integer_t v) {
    return scalar([&](BoundedJsonBuilder& b) { b.number_integer(v); });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (reading_top_level_value()) {
      if (Id* id = id_slot()) {
        *id = Id{true, v <= UINT32_MAX, static_cast<std::uint32_t>(v)};
        return true;
      }
    }
    return scalar([&](BoundedJsonBuilder& b) { b.number_unsigned(v); });
  }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    return scalar([&](BoundedJsonBuilder& b) { b.number_float(v, text); });
  }
  bool string(json::string_t& v) {
    if (reading_top_level_value()) {
      if (Text* text = text_slot()) {
        *text = Text{true, true, std::move(v)};
        return true;
      }
    }
    return scalar([&](BoundedJsonBuilder& b) { b.string(v); });
  }
  bool binary(json::binary_t& v) {
    return scalar([&](BoundedJsonBuilder& b) { b.binary(v); });
  }
  bool key(json::string_t& k) {
    if (capture_) return capture_->key(k);
    if (level_ == 1 && skipped_ == 0) field_ = field_named(k);
    return true;
  }
  bool start_object(std::size_t n) {
    return open(true, [&](BoundedJsonBuilder& b) { b.start_object(n); });
  }
  bool start_array(std::size_t n) {
    return open(false, [&](BoundedJsonBuilder& b) { b.start_array(n); });
  }
  bool end_object() {
    return close([](BoundedJsonBuilder& b) { b.end_object(); });
  }
  bool end_array() {
    return close([](BoundedJsonBuilder& b) { b.end_array(); });
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool is_object() const { return is_object_; }
  bool too_deep() const { return too_deep_; }
  Text cmd, key_field;
  Id callback, error;
  std::optional<json> payload, options;

 private:
  enum class Field { kOther, kCmd, kCallback, kError, kPayload, kOptions, kKey };

  static Field field_named(std::string_view name) {
    if (name == "cmd") return Field::kCmd;
    if (name == "callback") return Field::kCallback;
    if (name == "error") return Field::kError;
    if (name == "payload") return Field::kPayload;
    if (name == "options") return Field::kOptions;
    if (name == protocol::kInvokeKeyField) return Field::kKey;
    return Field::kOther;
  }

  // Whether the next value is a field of the message object itself.
  bool reading_top_level_value() const { return level_ == 1 && skipped_ == 0 && !capture_; }
  Text* text_slot() {
    if (field_ == Field::kCmd) return &cmd;
    if (field_ == Field::kKey) return &key_field;
    return nullptr;
  }
  Id* id_slot() {
    if (field_ == Field::kCallback) return &callback;
    if (field_ == Field::kError) return &error;
    return nullptr;
  }
  std::optional<json>* built_slot() {
    if (field_ == Field::kPayload) return &payload;
    if (field_ == Field::kOptions) return &options;
    return nullptr;
  }

  // A field's value begins: a text or id field of any other kind of value is noted as
  // present and wrong; a payload or the options start being built.
  void begin_field_value() {
    if (Text* text = text_slot()) *text = Text{true, false, {}};
    if (Id* id = id_slot()) *id = Id{true, false, 0};
    if (built_slot()) capture_.emplace(kMaxJsonDepth - 1);
  }
  void end_capture() {
    BoundedJson built = capture_->take();
    too_deep_ = too_deep_ || built.too_deep;
    *built_slot() = std::move(built.value);
    capture_.reset();
  }

  template <typename Feed>
  bool scalar(Feed feed) {
    if (level_ == 0) return true;  // the whole message is one scalar
    if (reading_top_level_value()) begin_field_value();
    if (capture_) {
      feed(*capture_);
      if (capture_->complete()) end_capture();
    }
    return true;
  }
  template <typename Feed>
  bool open(bool object, Feed feed) {
    if (level_ == 0 && skipped_ == 0) {
      // Only an object is a message; anything else is read to its end unbuilt.
      is_object_ = object;
      if (object) {
        level_ = 1;
      } else {
        ++skipped_;
      }
      return true;
    }
    if (reading_top_level_value()) begin_field_value();
    if (capture_) {
      feed(*capture_);
      return true;
    }
    // A container read past: only its depth matters.
    if (skipped_ + level_ + 1 > kMaxJsonDepth) too_deep_ = true;
    ++skipped_;
    return true;
  }
  template <typename Feed>
  bool close(Feed feed) {
    if (capture_) {
      feed(*capture_);
      if (capture_->complete()) end_capture();
      return true;
    }
    if (skipped_ > 0) {
      --skipped_;
    } else if (level_ > 0) {
      --level_;
    }
    return true;
  }

  int level_ = 0;            // 1 while inside the message object
  std::size_t skipped_ = 0;  // containers being read past
  bool is_object_ = false;
  bool too_deep_ = false;
  Field field_ = Field::kOther;
  std::optional<BoundedJsonBuilder> capture_;  // the payload or the options being built
};

Result<std::uint32_t> id_field(const MessageReader::Id& field, std::string_view name) {
  if (!field.present) return Error{"missing field `" + s(name) + "`"};
  if (!field.valid) return Error{"field `" + s(name) + "` must be an unsigned 32-bit integer"};
  return field.value;
}

// The message's own fields as the first pass meets them, with nothing built: which are
// there, whether the ids are numbers a call may use, and where the key's text stands.
// A field given twice counts with its last value, as in MessageReader.
class MessageFields final : public JsonMemberSink {
 public:
  struct Text {
    bool present = false;
    bool is_string = false;
    std::string_view text;  // as it stands between the quotes
    bool escaped = false;
  };

  void member(const JsonMember& m) override {
    using Kind = JsonMember::Kind;
    Text* text = nullptr;
    MessageReader::Id* id = nullptr;
    switch (field_named(m)) {
      case Field::kCmd:
        text = &cmd;
        break;
      case Field::kKey:
        text = &key;
        break;
      case Field::kCallback:
        id = &callback;
        break;
      case Field::kError:
        id = &error;
        break;
      case Field::kPayload:
        payload = true;
        return;
      case Field::kOther:
        return;
    }
    if (text != nullptr) {
      *text = m.kind == Kind::kString ? Text{true, true, m.text, m.text_escaped}
                                      : Text{true, false, {}, false};
      return;
    }
    const auto value = m.kind == Kind::kNumber ? parse_u32(m.text) : std::nullopt;
    *id = MessageReader::Id{true, value.has_value(), value.value_or(0)};
  }

  Text cmd, key;
  MessageReader::Id callback, error;
  bool payload = false;

 private:
  enum class Field { kOther, kCmd, kCallback, kError, kPayload, kKey };

  // Escaped names are decoded when they could still be one of ours: an escape stands for
  // at least one byte in six of text.
  Field field_named(const JsonMember& m) {
    std::string_view name = m.name;
    if (m.name_escaped) {
      if (name.size() > 6 * protocol::kInvokeKeyField.size()) return Field::kOther;
      decode_json_string(name, decoded_);
      name = decoded_;
    }
    if (name == "cmd") return Field::kCmd;
    if (name == "callback") return Field::kCallback;
    if (name == "error") return Field::kError;
    if (name == "payload") return Field::kPayload;
    if (name == protocol::kInvokeKeyField) return Field::kKey;
    return Field::kOther;
  }

  std::string decoded_;
};

// A text field's value as the first pass found it, decoded.
Result<std::string> text_field(const MessageFields::Text& field, std::string_view name) {
  if (!field.present) return Error{"missing field `" + s(name) + "`"};
  if (!field.is_string) return Error{"field `" + s(name) + "` must be a string"};
  if (!field.escaped) return s(field.text);
  std::string out;
  decode_json_string(field.text, out);
  return out;
}

// What the first pass alone can say of a message that is not read whole: the errors of
// its own fields (the options are not looked at), or the request, with an empty payload
// and `body_error` set for a message past the limits. `command` is read only when the
// request is to be answered (`gated` false); the common path drops one with a key it
// does not know without looking at its command.
Result<InvokeRequest> request_from_fields(const MessageFields& fields, bool gated,
                                          std::optional<url::Url>& page_url,
                                          std::string body_error) {
  if (!fields.cmd.present || !fields.cmd.is_string) {
    return Error{text_field(fields.cmd, "cmd").error()};
  }
  CUSPIRA_TRY(success, id_field(fields.callback, "callback"));
  CUSPIRA_TRY(error, id_field(fields.error, "error"));
  if (!fields.payload) return Error{"missing field `payload`"};
  CUSPIRA_TRY(key, text_field(fields.key, protocol::kInvokeKeyField));
  if (!page_url) return Error{"the page URL is not a valid URL"};
  std::string command;
  if (!gated) command = text_field(fields.cmd, "cmd").value();
  return InvokeRequest{std::move(command),
                       *success,
                       *error,
                       std::move(*page_url),
                       InvokeBody(nlohmann::json()),
                       {},
                       std::move(key).value(),
                       std::move(body_error)};
}

Result<std::string> text_field(MessageReader::Text field, std::string_view name) {
  if (!field.present) return Error{"missing field `" + s(name) + "`"};
  if (!field.is_string) return Error{"field `" + s(name) + "` must be a string"};
  return std::move(field.value);
}

Result<HeaderList> option_headers(const std::optional<nlohmann::json>& options) {
  HeaderList headers;
  if (!options || options->is_null()) return headers;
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

SchemeOutcome parse_scheme_request(const HttpRequest& request, const KeyGate& gate) {
  return parse_scheme_request(HttpRequest(request), gate);
}

SchemeOutcome parse_scheme_request(HttpRequest&& request, const KeyGate& gate) {
  if (request.method == "OPTIONS") return options_response();
  if (request.method != "POST") return text_response(405, "only POST and OPTIONS are allowed");
  auto parsed = build_scheme_request(request, gate);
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

Result<InvokeRequest> parse_message(std::string_view text, std::string_view page_url,
                                    const KeyGate& gate) {
  return parse_message(text, url::parse_optional(page_url), gate);
}

Result<InvokeRequest> parse_message(std::string_view text, std::optional<url::Url> page_url,
                                    const KeyGate& gate) {
  // Too large to read at all: like text that does not parse, only the console hears of
  // it, since nothing in it can be trusted to name a callback.
  if (text.size() > kMaxRequestBytes) return Error{too_large_message("the message")};
  // The key first: one pass that builds nothing tells whether the message is JSON at all,
  // where its key stands and how many values it holds.
  MessageFields fields;
  const JsonScan scan = scan_json(text, &fields);
  if (!scan.valid) return Error{"message is not valid JSON"};
  if (!scan.is_object) return Error{"message must be a JSON object"};
  // The key as it stands is the key, unless it holds an escape: then it is decoded.
  bool known = fields.key.present && fields.key.is_string;
  if (known && gate) {
    if (fields.key.escaped) {
      known = gate(text_field(fields.key, protocol::kInvokeKeyField).value());
    } else {
      known = gate(fields.key.text);
    }
  }
  if (!known) return request_from_fields(fields, true, page_url, std::string());
  if (scan.max_depth > kMaxJsonDepth) {
    return request_from_fields(fields, false, page_url, too_deep_message());
  }
  if (scan.values > kMaxJsonValues) {
    return request_from_fields(fields, false, page_url, too_many_values_message());
  }
  MessageReader reader;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
    return Error{"message is not valid JSON"};
  }
  if (!reader.is_object()) return Error{"message must be a JSON object"};
  CUSPIRA_TRY(command, text_field(std::move(reader.cmd), "cmd"));
  CUSPIRA_TRY(success, id_field(reader.callback, "callback"));
  CUSPIRA_TRY(error, id_field(reader.error, "error"));
  if (!reader.payload) return Error{"missing field `payload`"};
  CUSPIRA_TRY(headers, option_headers(reader.options));
  CUSPIRA_TRY(key, text_field(std::move(reader.key_field), protocol::kInvokeKeyField));
  if (!page_url) return Error{"the page URL is not a valid URL"};
  // The fields above sit at the top levels and were read whole; a payload that went on
  // too deep is answered with the limit once the key has been checked.
  return InvokeRequest{std::move(command).value(),
                       *success,
                       *error,
                       std::move(*page_url),
                       InvokeBody(std::move(*reader.payload)),
                       std::move(headers).value(),
                       std::move(key).value(),
                       reader.too_deep() ? too_deep_message() : std::string()};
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
