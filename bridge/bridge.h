// The assembled native half of the command bridge: the common path with the bridge's own
// groups (events and the channel-data fetch command) registered, and one entry point per
// transport for the shell's adapters.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bridge/channel.h"
#include "bridge/events.h"
#include "bridge/request.h"
#include "bridge/responder.h"
#include "bridge/router.h"
#include "bridge/types.h"

namespace cuspira::bridge {

// The services the shell lends the bridge. All must outlive the bridge and accept calls
// from any thread.
struct BridgeServices {
  ScriptSink* sink = nullptr;  // evaluates scripts in a web view's page
  Executor post_to_main;       // carries answers and scripts to the main thread
  Executor run_on_worker;      // runs asynchronous commands
};

// One per application, created on the main thread at start-up and kept at a fixed
// address (the registered groups point back into it). Transport entry points are called
// on the main thread; `events()`, `channels()` and `open_channel()` from any thread.
class Bridge {
 public:
  Bridge(RouterSettings settings, BridgeServices services);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers a command group or component (start-up, before the first request). The
  // names "event" and the channel group belong to the bridge; registering them is ignored.
  void register_group(std::string name, GroupHandler handler);
  // Sets the receiver of bare command names (the application's own commands; the call's
  // `group` holds the name). Start-up, before the first request.
  void set_app_commands(GroupHandler handler);

  // Scheme transport: one request of the "ipc" scheme from the web view labelled
  // `caller.webview`. `finish` receives the answer exactly once (on the main thread), or
  // never for a request with a wrong invoke key. The adapter answers
  // `webview_gone_response()` itself when the web view no longer exists.
  void handle_scheme_request(const HttpRequest& request, config::CallerLabels caller,
                             std::function<void(HttpResponse)> finish) const;

  // Message transport: the text of one `window.ipc.postMessage` call and the URL of the
  // page that sent it. Answers (and parse failures) are evaluated in `caller.webview`.
  void handle_message(std::string_view text, std::string_view page_url,
                      config::CallerLabels caller) const;

  // Forgets what the bridge keeps for a web view that has gone (its event listeners).
  void forget_webview(std::string_view webview);

  Events& events() { return events_; }
  ChannelCache& channels() { return channels_; }
  // The sending end of the page channel `callback_id` in web view `webview`.
  Channel open_channel(std::uint32_t callback_id, std::string webview);

 private:
  BridgeServices services_;
  Events events_;
  ChannelCache channels_;
  Router router_;
};

}  // namespace cuspira::bridge
