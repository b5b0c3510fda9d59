// Events: named messages with a JSON payload, emitted by pages (the "event" command
// group) or by native code, delivered to page listeners by evaluating a script in their
// web view, and to native subscribers by a direct call.
//
// Target matching. A page listener is registered with a target (what it listens on);
// an event emitted to target T reaches a listener with target L when:
//   - T or L is Any;
//   - T is AnyLabel(x) and L carries the label x (AnyLabel, Window, Webview or
//     WebviewWindow), or L is AnyLabel(x) and T carries x;
//   - T and L are both App;
//   - T is Window(x) and L is Window(x) or WebviewWindow(x);
//   - T is Webview(x) and L is Webview(x) or WebviewWindow(x);
//   - T is WebviewWindow(x) and L is Window(x), Webview(x) or WebviewWindow(x).
// An event emitted without a target ("emit") reaches every listener of its name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.h"
#include "bridge/types.h"
#include "common/result.h"

namespace cuspira::bridge {

struct EventTarget {
  enum class Kind { kAny, kAnyLabel, kApp, kWindow, kWebview, kWebviewWindow };
  Kind kind = Kind::kAny;
  std::string label;  // for AnyLabel, Window, Webview and WebviewWindow

  // Parses {"kind": ..., "label": ...}; an unknown kind or a missing label is an error.
  static Result<EventTarget> from_json(const nlohmann::json& value);
  nlohmann::json to_json() const;
};

// Whether an event emitted to `emitted` reaches a listener registered with `listener`.
bool target_matches(const EventTarget& emitted, const EventTarget& listener);

// The text an invalid event name is refused with.
inline constexpr std::string_view kEventNameMessage =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Whether `name` uses only ASCII letters and digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// The script that registers page listener `event_id` in the page's listener registry.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id);

// The script that hands one event to the page's delivery function for listener `ids`.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids);

// The commands of the "event" group, in name order.
inline constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};

// The event hub. One per application; every member may be called from any thread.
// `sink` must outlive it.
class Events {
 public:
  using NativeHandler = std::function<void(const std::string& payload_json)>;

  explicit Events(ScriptSink& sink) : sink_(sink) {}

  // The "event" command group: listen, unlisten, emit, emit_to (kEventCommands). Its
  // commands run on the main thread and use this hub, which must outlive the table.
  CommandTable commands();

  // Records a page listener of `document` and registers it in that page. The listener
  // belongs to that document: events never reach a later document of the web view.
  // Returns the new event id.
  Result<std::uint32_t> listen(const DocumentRef& document, std::string_view event,
                               const EventTarget& target, std::uint32_t handler_id);
  // Forgets the listener `event_id` of `event`; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint32_t event_id);
  // Forgets every listener of a web view, when it has gone or shows a new document.
  void forget_webview(std::string_view webview);

  // Emits to every page listener of `event`, then to every native subscriber.
  Status emit(std::string_view event, const nlohmann::json& payload);
  // Emits to the page listeners whose target matches `target`, then to native
  // subscribers (their target is Any, so they always match).
  Status emit_to(const EventTarget& target, std::string_view event, const nlohmann::json& payload);

  // Native subscription; the handler runs on the emitting thread, outside any lock.
  Result<std::uint32_t> subscribe(std::string_view event, NativeHandler handler);
  void unsubscribe(std::uint32_t subscription_id);

  // The number of page listeners recorded for a web view (for the shell's checks).
  std::size_t listener_count(std::string_view webview) const;

 private:
  struct PageListener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    std::uint32_t handler_id;
    DocumentRef document;
  };
  struct NativeListener {
    std::uint32_t id;
    std::string event;
    NativeHandler handler;
  };

  Status deliver(const EventTarget* target, std::string_view event, const nlohmann::json& payload);
  InvokeReply run_command(const Call& call);

  ScriptSink& sink_;
  mutable std::mutex mutex_;
  std::vector<PageListener> page_listeners_;
  std::vector<NativeListener> native_listeners_;
  std::atomic<std::uint32_t> next_id_{1};
};

}  // namespace cuspira::bridge
