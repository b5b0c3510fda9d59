#include "bridge/bridge.h"

#include "shell/names.h"

namespace cuspira::bridge {

Bridge::Bridge(RouterSettings settings, BridgeServices services)
    : services_(std::move(services)), events_(*services_.sink), router_(std::move(settings)) {
  router_.register_group("event", [this](Call call) { events_.handle(std::move(call)); });
  router_.register_group(std::string(casement::names::kChannelGroup),
                         [this](Call call) { channels_.handle_fetch(std::move(call)); });
}

void Bridge::register_group(std::string name, GroupHandler handler) {
  if (name == "event" || name == casement::names::kChannelGroup) return;
  router_.register_group(std::move(name), std::move(handler));
}

void Bridge::set_app_commands(GroupHandler handler) {
  router_.set_app_commands(std::move(handler));
}

void Bridge::handle_scheme_request(const HttpRequest& request, config::CallerLabels caller,
                                   std::function<void(HttpResponse)> finish) const {
  auto outcome = parse_scheme_request(request);
  if (auto* ready = std::get_if<HttpResponse>(&outcome)) {
    if (finish) finish(std::move(*ready));
    return;
  }
  router_.handle(std::get<InvokeRequest>(std::move(outcome)), std::move(caller),
                 scheme_responder(std::move(finish), services_.post_to_main));
}

void Bridge::handle_message(std::string_view text, std::string_view page_url,
                            config::CallerLabels caller) const {
  auto request = parse_message(text, page_url);
  if (!request) {
    services_.sink->evaluate(caller.webview, console_error_script(request.error()));
    return;
  }
  auto responder = message_responder(*services_.sink, caller.webview, request->success_id,
                                     request->error_id, services_.post_to_main);
  router_.handle(std::move(request).value(), std::move(caller), std::move(responder));
}

void Bridge::forget_webview(std::string_view webview) { events_.forget_webview(webview); }

Channel Bridge::open_channel(std::uint32_t callback_id, std::string webview) {
  return Channel(callback_id, std::move(webview), *services_.sink, channels_);
}

}  // namespace cuspira::bridge
