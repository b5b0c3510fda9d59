// The assembled native half of the command bridge: the common path with the bridge's own
// groups (events and the channel-data fetch command) registered, and one entry point per
// transport for the shell's adapters.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.h"
#include "bridge/documents.h"
#include "bridge/events.h"
#include "bridge/js/page_scripts.h"
#include "bridge/parked.h"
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
  // Whether the caller is on the main thread: answers given there are delivered at once
  // instead of through `post_to_main`. Empty: every answer is posted.
  OnMainThread on_main_thread = nullptr;
};

// One per application, created on the main thread at start-up and kept at a fixed
// address (the registered groups point back into it). Transport entry points are called
// on the main thread; `events()`, `channels()` and `open_channel()` from any thread.
class Bridge {
 public:
  Bridge(RouterSettings settings, BridgeServices services);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the commands of a core group or component (start-up, before the first
  // request). The names "event" and the channel group belong to the bridge; registering
  // them is ignored.
  void register_group(std::string name, CommandTable commands);
  // Sets the application's own commands, addressed by bare names (the call's `group`
  // holds the name). Start-up, before the first request.
  void set_app_commands(CommandTable commands);

  // Scheme transport: one request of the "ipc" scheme from the web view labelled
  // `caller.webview`; its body and headers are taken over. `finish` receives the answer
  // exactly once (on the main thread), or never for a request with a wrong invoke key:
  // then this returns false, and the adapter keeps the request unanswered (parks it).
  // The adapter answers `webview_gone_response()` itself when the web view no longer
  // exists. The body of a request with neither key is never read.
  bool handle_scheme_request(HttpRequest request, config::CallerLabels caller,
                             std::function<void(HttpResponse)> finish) const;

  // Message transport: the text of one `window.ipc.postMessage` call from the web view
  // `caller.webview`. The engine does not say which document or frame sent it, so the
  // sender's origin is taken to be that of the web view's current document (as the
  // shell reported its commit), and the invoke key tells whether the sender was given
  // the web app's key at all; the payload of a message with neither key is never built. Answers
  // (and parse failures) are evaluated in that document only.
  void handle_message(std::string_view text, config::CallerLabels caller) const;

  // The bridge's page scripts for the web view, in injection order. The web app's key
  // goes only into documents on exactly the web app's origin; every other document gets
  // the same scripts with the foreign key. Main thread, when the shell builds a web view.
  std::vector<PageScript> page_scripts(std::string_view window_label,
                                       std::string_view webview_label) const;

  // A new top-level document was committed in `webview` at `url` (a navigation or a
  // reload; main thread, from the shell). What belonged to the old document goes: its
  // event listeners, the channel payloads parked for it and its parked requests.
  void document_committed(std::string_view webview, std::string_view url);
  // Forgets what the bridge keeps for a web view that has gone.
  void forget_webview(std::string_view webview);

  // Whether `key` is one of this launch's two keys: only the bodies and payloads of such
  // requests are read (the common path drops every other one). Any thread.
  bool knows_key(std::string_view key) const;
  // This launch's two keys in the form a scheme request's address carries them (its
  // query), for the engine's page processes, which run the scripts that hold them anyway:
  // they stop requests without one before their bodies leave. Any thread.
  std::vector<std::string> key_queries() const;

  Events& events() { return events_; }
  ChannelCache& channels() { return channels_; }
  const Documents& documents() const { return documents_; }
  // Requests dropped for a wrong key, held unanswered (main thread).
  ParkedRequests& parked() { return parked_; }
  // The sending end of the page channel `callback_id` in `document`, the page that
  // asked for it.
  Channel open_channel(std::uint32_t callback_id, DocumentRef document);

 private:
  DocumentContext context_of(std::string_view webview) const;
  KeyGate key_gate() const;

  BridgeServices services_;
  PageKeys keys_;
  Documents documents_;
  Events events_;
  ChannelCache channels_;
  ParkedRequests parked_;
  Router router_;
};

}  // namespace cuspira::bridge
