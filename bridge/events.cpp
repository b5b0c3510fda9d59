/*
 * Carries events between pages and native code. A `listen` records the listener here and evaluates
 * a script that enters the same id in the page's own registry. An emission picks the matching
 * listeners, groups their ids by document, evaluates one delivery script for each document and
 * then calls the native handlers. Page listeners and native subscriptions share one id counter and
 * one lock, which is released before a script is evaluated or a handler called. Event names are
 * checked on the way in, because the delivery script puts them between quotes without escaping.
 */
#include "bridge/events.h"

#include <algorithm>
#include <map>

#include "bridge/protocol.h"
#include "config/permissions.h"

namespace cuspira::bridge {
namespace {

using Kind = EventTarget::Kind;

// Both `from_json` and `to_json` go through this table, so a kind without a row can be neither
// read nor named in the output.
constexpr std::pair<Kind, std::string_view> kKindNames[] = {
    {Kind::kAny, "Any"},         {Kind::kAnyLabel, "AnyLabel"},
    {Kind::kApp, "App"},         {Kind::kWindow, "Window"},
    {Kind::kWebview, "Webview"}, {Kind::kWebviewWindow, "WebviewWindow"},
};

// For exactly these kinds `from_json` demands a label and `to_json` writes one.
bool has_label(Kind kind) { return kind != Kind::kAny && kind != Kind::kApp; }

// Whether a listener's target of kind `l` is among the kinds an emission of kind `t`
// with the same label reaches.
bool labelled_kinds_match(Kind t, Kind l) {
  // The caller has already found the labels equal. An emission to Window "main" reaches the Window
  // and WebviewWindow listeners of "main", but not its Webview listeners. An AnyLabel listener is
  // not handled here except for an AnyLabel emission; `target_matches` adds the other cases.
  switch (t) {
    case Kind::kAnyLabel:
      return has_label(l);
    case Kind::kWindow:
      return l == Kind::kWindow || l == Kind::kWebviewWindow;
    case Kind::kWebview:
      return l == Kind::kWebview || l == Kind::kWebviewWindow;
    case Kind::kWebviewWindow:
      return l == Kind::kWindow || l == Kind::kWebview || l == Kind::kWebviewWindow;
    // `target_matches` settles Any and App before it calls this function.
    default:
      return false;
  }
}

std::string arg_error(std::string_view name, std::string_view what) {
  return "invalid args `" + std::string(name) + "`: " + std::string(what);
}

Result<std::string> string_arg(const nlohmann::json& args, std::string_view name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return Error{arg_error(name, "expected a string")};
  return it->get<std::string>();
}

Result<std::uint32_t> u32_arg(const nlohmann::json& args, std::string_view name) {
  auto it = args.find(name);
  // The parser stores a non-negative integer as unsigned, so 7 passes while -1 and 7.0 are
  // refused. The range is tested on the 64-bit value, so 4294967296 is an error instead of
  // wrapping to 0.
  if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) {
    return Error{arg_error(name, "expected an unsigned 32-bit integer")};
  }
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

Result<EventTarget> target_arg(const nlohmann::json& args) {
  auto it = args.find("target");
  if (it == args.end()) return Error{arg_error("target", "missing")};
  auto target = EventTarget::from_json(*it);
  if (!target) return Error{arg_error("target", target.error())};
  return target;
}

Result<std::string> event_arg(const nlohmann::json& args) {
  auto event = string_arg(args, "event");
  // `unlisten` makes no check of its own and relies on this one. For the other commands it means
  // that a bad name is reported before a bad target.
  if (event && !is_valid_event_name(*event)) return Error{std::string(kEventNameMessage)};
  return event;
}

nlohmann::json payload_arg(const nlohmann::json& args) {
  auto it = args.find("payload");
  // An emission without a payload is delivered with null.
  return it == args.end() ? nlohmann::json() : *it;
}

InvokeReply status_reply(const Status& status) {
  return status ? InvokeReply::json(nullptr) : InvokeReply::error(std::string_view(status.error()));
}

}  // namespace

Result<EventTarget> EventTarget::from_json(const nlohmann::json& value) {
  if (!value.is_object()) return Error{"an event target must be an object"};
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return Error{"an event target needs a kind"};
  for (const auto& [k, text] : kKindNames) {
    if (kind->get<std::string>() != text) continue;
    EventTarget target{k, ""};
    // A label sent along with Any or App is ignored, and the target's label stays empty.
    if (!has_label(k)) return target;
    auto label = value.find("label");
    if (label == value.end() || !label->is_string()) {
      return Error{"an event target of kind " + std::string(text) + " needs a label"};
    }
    target.label = label->get<std::string>();
    return target;
  }
  return Error{"unknown event target kind " + kind->get<std::string>()};
}

// A Window target for "main" becomes {"kind":"Window","label":"main"}, while Any becomes
// {"kind":"Any"}.
nlohmann::json EventTarget::to_json() const {
  nlohmann::json out;
  for (const auto& [k, text] : kKindNames) {
    if (k == kind) out["kind"] = text;
  }
  if (has_label(kind)) out["label"] = label;
  return out;
}

bool target_matches(const EventTarget& emitted, const EventTarget& listener) {
  // The order of these tests matters. Any comes first so that it also pairs with App, and both are
  // settled before the labels are compared, since neither carries one: an Any listener would
  // otherwise miss an emission to Window "main".
  if (emitted.kind == Kind::kAny || listener.kind == Kind::kAny) return true;
  if (emitted.kind == Kind::kApp || listener.kind == Kind::kApp) {
    return emitted.kind == listener.kind;
  }
  if (emitted.label != listener.label) return false;
  // The second half lets an AnyLabel listener hear every labelled kind sent to its label, which
  // the kind table alone does not cover.
  return labelled_kinds_match(emitted.kind, listener.kind) ||
         (listener.kind == Kind::kAnyLabel && has_label(emitted.kind));
}

bool is_valid_event_name(std::string_view name) {
  // The set leaves out quotes and backslashes, which `delivery_script` depends on. The ranges are
  // compared directly, so the locale plays no part. An empty name passes, because `all_of` holds
  // for an empty range.
  return std::all_of(name.begin(), name.end(), [](char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id) {
  // Both names come out as quoted strings, which the script uses as property keys.
  const std::string registry = dump_json(protocol::kListenersObject);
  const std::string name = dump_json(event);
  // The registry objects have no prototype, so an event named "constructor" is not mistaken for an
  // inherited property. The undefined tests are needed because these properties are defined as
  // fixed, and defining one again with a new object would throw. The listener entries are
  // configurable, so the page can delete them later.
  return "(function () {\n"
         "  if (window[" +
         registry +
         "] === undefined) {\n"
         "    Object.defineProperty(window, " +
         registry +
         ", { value: Object.create(null) });\n"
         "  }\n"
         "  if (window[" +
         registry + "][" + name +
         "] === undefined) {\n"
         "    Object.defineProperty(window[" +
         registry + "], " + name +
         ", { value: Object.create(null) });\n"
         "  }\n"
         "  const listeners = window[" +
         registry + "][" + name +
         "];\n"
         "  Object.defineProperty(listeners, " +
         std::to_string(event_id) +
         ", {\n"
         "    value: { target: " +
         dump_json(target.to_json()) + ", handlerId: " + std::to_string(handler_id) +
         " },\n"
         "    configurable: true\n"
         "  });\n"
         "})()";
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids) {
  // Event "saved" with payload {"a":1} and ids 4 and 7 gives fn({event: 'saved', payload:
  // {"a":1}}, [4,7]). In a page that lacks the function, `fn &&` makes the script do nothing. The
  // payload must already be JSON text.
  return "(function () { const fn = window['" + std::string(protocol::kListenersFunction) +
         "']; fn && fn({event: '" + std::string(event) +
         "', payload: " + std::string(payload_json) + "}, " + dump_json(ids) + ") })()";
}

Result<std::uint32_t> Events::listen(const DocumentRef& document, std::string_view event,
                                     const EventTarget& target, std::uint32_t handler_id) {
  if (!is_valid_event_name(event)) return Error{std::string(kEventNameMessage)};
  // Taken after the name check, so a refused name uses up no id.
  const std::uint32_t id = next_id_.fetch_add(1);
  {
    // The inner scope ends the lock before the sink is called.
    std::lock_guard lock(mutex_);
    page_listeners_.push_back({id, std::string(event), target, handler_id, document});
  }
  sink_.evaluate(document, listen_script(event, id, target, handler_id));
  return id;
}

void Events::unlisten(std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  // Id and name must both match: an id given with another event's name removes nothing, and that
  // is not reported as an error. No script is evaluated here, so the page's own registry entry is
  // left as it is.
  std::erase_if(page_listeners_,
                [&](const PageListener& l) { return l.id == event_id && l.event == event; });
}

void Events::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(page_listeners_,
                [&](const PageListener& l) { return l.document.webview == webview; });
}

std::size_t Events::listener_count(std::string_view webview) const {
  std::lock_guard lock(mutex_);
  return std::count_if(page_listeners_.begin(), page_listeners_.end(),
                       [&](const PageListener& l) { return l.document.webview == webview; });
}

Status Events::emit(std::string_view event, const nlohmann::json& payload) {
  // A null target selects every page listener of the event without comparing targets.
  return deliver(nullptr, event, payload);
}

Status Events::emit_to(const EventTarget& target, std::string_view event,
                       const nlohmann::json& payload) {
  return deliver(&target, event, payload);
}

Status Events::deliver(const EventTarget* target, std::string_view event,
                       const nlohmann::json& payload) {
  if (!is_valid_event_name(event)) return Error{std::string(kEventNameMessage)};
  // The key holds the generation too. Listeners 4 and 7 of one page share a single script, and a
  // listener of a replaced document stays addressed to that old document, not to the page now
  // shown.
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::uint32_t>> ids_by_document;
  // Handlers are copied so that they can run without the lock; a handler may then subscribe,
  // unsubscribe or emit without blocking on it. The price is that an emission already under way
  // can still call a handler that has just been unsubscribed.
  std::vector<NativeHandler> natives;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : page_listeners_) {
      if (l.event == event && (target == nullptr || target_matches(*target, l.target))) {
        ids_by_document[{l.document.webview, l.document.generation}].push_back(l.id);
      }
    }
    // Native handlers are chosen by event name alone, whatever target was given.
    for (const auto& n : native_listeners_) {
      if (n.event == event) natives.push_back(n.handler);
    }
  }
  // Written out once, so pages and native handlers get the same text.
  const std::string payload_json = dump_json(payload);
  for (const auto& [document, ids] : ids_by_document) {
    sink_.evaluate(DocumentRef{document.first, document.second},
                   delivery_script(event, payload_json, ids));
  }
  // Handlers run on the emitting thread, one after another, so a slow one delays the caller.
  for (const auto& handler : natives) handler(payload_json);
  return ok_status();
}

Result<std::uint32_t> Events::subscribe(std::string_view event, NativeHandler handler) {
  if (!is_valid_event_name(event)) return Error{std::string(kEventNameMessage)};
  const std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  native_listeners_.push_back({id, std::string(event), std::move(handler)});
  return id;
}

void Events::unsubscribe(std::uint32_t subscription_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(native_listeners_,
                [&](const NativeListener& n) { return n.id == subscription_id; });
}

CommandTable Events::commands() {
  CommandTable table;
  // Each name leads to the same function, which branches on the command. A name added to the list
  // needs a branch there, or its calls end in the "not found" answer. The table holds `this` and
  // must not outlive the object.
  for (std::string_view name : kEventCommands) {
    table.add(std::string(name), [this](const Call& call) { return run_command(call); });
  }
  return table;
}

InvokeReply Events::run_command(const Call& call) {
  const nlohmann::json* args = call.json_body();
  // Checked once for all commands, so the argument readers can look up members directly.
  if (args == nullptr || !args->is_object()) {
    return InvokeReply::error("invalid args for command " + call.command + ": expected an object");
  }
  if (call.command == "listen") {
    // Listeners live in the web app's own documents only: a page of another origin that
    // shows up in the window later never receives what they were registered for.
    if (!call.origin.is_local() || !call.document.app_document) {
      return InvokeReply::error(config::not_allowed_message(call.request.command));
    }
    auto event = event_arg(*args);
    if (!event) return InvokeReply::error(std::string_view(event.error()));
    auto target = target_arg(*args);
    if (!target) return InvokeReply::error(std::string_view(target.error()));
    auto handler = u32_arg(*args, "handler");
    if (!handler) return InvokeReply::error(std::string_view(handler.error()));
    // The listener is tied to the document the call came from, not to anything in the arguments.
    auto id = listen(call.document.document, *event, *target, *handler);
    return id ? InvokeReply::json(*id) : InvokeReply::error(std::string_view(id.error()));
  }
  if (call.command == "unlisten") {
    auto event = event_arg(*args);
    if (!event) return InvokeReply::error(std::string_view(event.error()));
    auto id = u32_arg(*args, "eventId");
    if (!id) return InvokeReply::error(std::string_view(id.error()));
    unlisten(*event, *id);
    return InvokeReply::json(nullptr);
  }
  if (call.command == "emit" || call.command == "emit_to") {
    auto event = event_arg(*args);
    if (!event) return InvokeReply::error(std::string_view(event.error()));
    // `emit` returns before the target is read, so a target sent with it has no effect.
    if (call.command == "emit") return status_reply(emit(*event, payload_arg(*args)));
    auto target = target_arg(*args);
    if (!target) return InvokeReply::error(std::string_view(target.error()));
    return status_reply(emit_to(*target, *event, payload_arg(*args)));
  }
  return InvokeReply::error("Command " + call.command + " not found");
}

}  // namespace cuspira::bridge
