// The values that travel through the command bridge: an invoke request as both
// transports deliver it, the reply a command gives, and the abstract services the
// window shell lends the bridge (script evaluation, main-thread and worker executors).
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/http.h"
#include "url/url.h"

namespace cuspira::bridge {

using Bytes = std::vector<std::uint8_t>;

// A command's arguments: a JSON value (normally an object keyed by argument name) or
// raw bytes.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// One call from a page, as parsed from either transport.
struct InvokeRequest {
  std::string command;  // "plugin:<group>|<command>" or a bare name
  std::uint32_t success_id = 0;
  std::uint32_t error_id = 0;
  url::Url origin;  // the page origin the access decision looks at
  InvokeBody body;
  HeaderList headers;      // request headers; commands may read them
  std::string invoke_key;  // the key the page sent
  // Set when the body crossed a limit (bounded_json.h): the request is answered with
  // this error once its key has been checked, and `body` holds nothing useful.
  std::string body_error;
};

// One top-level document of a web view: the web view's label and how many documents
// had been committed in it when this one was (0: none yet). A script meant for one
// document is dropped once another document has replaced it, so answers, events and
// channel messages never reach a page that did not ask for them.
struct DocumentRef {
  std::string webview;
  std::uint64_t generation = 0;
  bool operator==(const DocumentRef&) const = default;
};

// What a command answers, the one answer type of every command: a JSON result, a raw
// result, or an error (a JSON value; every error the bridge itself produces is a JSON
// string); or, from a command that answers through its call's responder instead (now
// or later, from any thread), `later()`.
class InvokeReply {
 public:
  enum class Kind { kJson, kRaw, kError, kLater };

  static InvokeReply json(const nlohmann::json& value);
  // `json_text` must already be valid JSON text.
  static InvokeReply json_text(std::string json_text);
  static InvokeReply raw(Bytes bytes);
  // An error whose value is the JSON string `message`.
  static InvokeReply error(std::string_view message) {
    return error_value(nlohmann::json(message));
  }
  static InvokeReply error_value(const nlohmann::json& value);
  // Not an answer: the command kept a copy of its call's responder and answers through
  // it. A responder ignores it; if every copy goes unanswered the page gets an error.
  static InvokeReply later() { return InvokeReply(Kind::kLater, "", {}); }

  Kind kind() const { return kind_; }
  bool is_error() const { return kind_ == Kind::kError; }
  // JSON text of a result or error; empty for raw results.
  const std::string& json_text() const { return text_; }
  const Bytes& bytes() const { return bytes_; }
  // Moves the raw bytes out (the reply keeps none); for handing a large result on
  // without copying it.
  Bytes take_bytes() { return std::move(bytes_); }
  // The reply as a JavaScript expression: the JSON text, or for a raw result a JSON
  // array of its bytes.
  std::string as_script_value() const;
  // Appends that expression to `out`, reserving its size first.
  void append_script_value(std::string& out) const;

 private:
  InvokeReply(Kind kind, std::string text, Bytes bytes)
      : kind_(kind), text_(std::move(text)), bytes_(std::move(bytes)) {}
  Kind kind_;
  std::string text_;
  Bytes bytes_;
};

// Serialises JSON for embedding in a script or a body. Never throws: bytes that are
// not UTF-8 are replaced with U+FFFD.
std::string dump_json(const nlohmann::json& value);

// Runs a task later on some thread. The shell supplies one that posts to its main loop
// and one that runs on its worker threads; both must accept calls from any thread.
using Executor = std::function<void(std::function<void()>)>;
// Whether the calling thread is the shell's main thread. Any thread.
using OnMainThread = std::function<bool()>;

// Where the bridge sends scripts for the pages. Implemented by the shell.
class ScriptSink {
 public:
  virtual ~ScriptSink() = default;
  // Evaluates `script` in the page of `document.webview` if `document` is still that web
  // view's current document when the script is about to run; otherwise drops it.
  // Callable from any thread; the shell carries it to the main thread and decides there.
  // A label with no web view, or a failing evaluation, is ignored.
  virtual void evaluate(const DocumentRef& document, std::string script) = 0;
};

}  // namespace cuspira::bridge
