/*
 * Joins the two page transports to one router. Each entry point looks up the web view's current
 * document, turns the raw input into a request under the key gate, and hands the router that
 * request with a responder made for its transport. The document is fixed on arrival, before the
 * command runs, so a message's answer goes to the page that was current then. A commit, or the
 * loss of a web view, clears what the event, channel and parking members hold for it.
 */
#include "bridge/bridge.h"

#include "bridge/bounded_json.h"
#include "common/main_thread.h"
#include "common/names.h"

namespace cuspira::bridge {

// Members are built in declaration order, with the router last, so the keys and the origin are
// copied out of `settings` before it is moved away. The sink is dereferenced here and must not be
// null.
Bridge::Bridge(RouterSettings settings, BridgeServices services)
    : services_(std::move(services)),
      keys_{settings.invoke_key, settings.foreign_key, settings.frontend},
      documents_(settings.frontend),
      events_(*services_.sink),
      router_(std::move(settings), services_.run_on_worker) {
  router_.register_group("event", events_.commands());
  router_.register_group(std::string(names::kChannelGroup), channels_.commands());
}

void Bridge::register_group(std::string name, CommandTable commands) {
  // The constructor registers these two directly with the router, so the guard affects later
  // callers only.
  if (name == "event" || name == names::kChannelGroup) return;
  router_.register_group(std::move(name), std::move(commands));
}

void Bridge::set_app_commands(CommandTable commands) {
  router_.set_app_commands(std::move(commands));
}

bool Bridge::knows_key(std::string_view key) const {
  return key_equals(key, keys_.app_key) || key_equals(key, keys_.foreign_key);
}

std::vector<std::string> Bridge::key_queries() const {
  return {invoke_key_query(keys_.app_key), invoke_key_query(keys_.foreign_key)};
}

KeyGate Bridge::key_gate() const {
  // The gate holds a bare `this`, so it must not be kept longer than the bridge.
  return [this](std::string_view key) { return knows_key(key); };
}

DocumentContext Bridge::context_of(std::string_view webview) const {
  auto current = documents_.current_with_origin(webview);
  return DocumentContext{std::move(current.document), current.app};
}

bool Bridge::handle_scheme_request(HttpRequest request, config::CallerLabels caller,
                                   std::function<void(HttpResponse)> finish) const {
  CUSPIRA_ASSERT_MAIN_THREAD();
  auto outcome = parse_scheme_request(std::move(request), key_gate());
  // A response at this point means no command has to run: it is finished here, and true keeps the
  // adapter from parking the request.
  if (auto* ready = std::get_if<HttpResponse>(&outcome)) {
    if (finish) finish(std::move(*ready));
    return true;
  }
  // Looked up in a statement of its own because `caller` is moved into the call below, and the
  // order in which arguments are evaluated is not fixed.
  DocumentContext context = context_of(caller.webview);
  return router_.handle(
      std::get<InvokeRequest>(std::move(outcome)), std::move(caller),
      scheme_responder(std::move(finish), services_.post_to_main, services_.on_main_thread),
      std::move(context));
}

void Bridge::handle_message(std::string_view text, config::CallerLabels caller) const {
  CUSPIRA_ASSERT_MAIN_THREAD();
  DocumentContext context = context_of(caller.webview);
  auto request = parse_message(text, documents_.current_url(caller.webview), key_gate());
  if (!request) {
    services_.sink->evaluate(context.document, console_error_script(request.error()));
    return;
  }
  // The foreign key while the web app's document is current: the message came from a
  // document that has gone (or from a frame someone handed that key). Its answer must not
  // be evaluated in the web app's page, where it could settle one of the page's calls.
  if (context.app_document && key_equals(request->invoke_key, keys_.foreign_key)) return;
  // Built before the router call, since it reads the callback ids and the document out of objects
  // which that call moves away.
  auto responder =
      message_responder(*services_.sink, context.document, request->success_id, request->error_id,
                        services_.post_to_main, services_.on_main_thread);
  router_.handle(std::move(request).value(), std::move(caller), std::move(responder),
                 std::move(context));
}

std::vector<PageScript> Bridge::page_scripts(std::string_view window_label,
                                             std::string_view webview_label) const {
  return bridge_page_scripts(keys_, window_label, webview_label);
}

void Bridge::document_committed(std::string_view webview, std::string_view url) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  // The new generation comes first, so references to the old document stop being current before
  // its listeners and payloads are dropped.
  documents_.committed(webview, url);
  events_.forget_webview(webview);
  channels_.forget_webview(webview);
  parked_.release(webview);
}

void Bridge::forget_webview(std::string_view webview) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  events_.forget_webview(webview);
  channels_.forget_webview(webview);
  parked_.release(webview);
  documents_.forget(webview);
}

Channel Bridge::open_channel(std::uint32_t callback_id, DocumentRef document) {
  return Channel(callback_id, std::move(document), *services_.sink, channels_);
}

}  // namespace cuspira::bridge
