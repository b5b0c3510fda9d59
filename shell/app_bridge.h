// The application's command bridge as the shell hosts it, without any toolkit: the
// bridge itself, the page permissions it applies, the requests it drops on purpose (kept
// unanswered with their web view), the resources pages create, and the order of the
// scripts every web view gets. A platform backend only carries out what the host asks of
// it: inject these scripts, answer this scheme, listen for this message name, evaluate
// this script in this web view, and report commits and web views that go.
//
// Threads: everything here runs on the main thread unless a contract says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "common/http.h"
#include "common/result.h"
#include "config/permissions.h"
#include "shell/app.h"
#include "shell/resources.h"
#include "url/url.h"

namespace casement {

// What the host needs from the shell. `post_to_main`, `run_on_worker` and
// `on_main_thread` accept calls from any thread; `evaluate` is called on the main thread
// and ignores a label that has no web view.
struct AppBridgeServices {
  cuspira::bridge::Executor post_to_main;
  cuspira::bridge::Executor run_on_worker;
  cuspira::bridge::OnMainThread on_main_thread;
  std::function<void(const std::string& webview, std::string_view script)> evaluate;
};

struct AppBridgeSettings {
  explicit AppBridgeSettings(cuspira::url::Url frontend) : frontend(std::move(frontend)) {}

  std::string invoke_key;               // this launch's key for the web app's documents
  cuspira::url::Url frontend;           // the web app's base URL
  std::ostream* diagnostics = nullptr;  // standard error in the program
  // The components' page scripts, in registration order: each is asked for its script
  // whenever a web view is built (nullopt: none).
  std::vector<std::function<std::optional<std::string>()>> component_scripts;
};

class AppBridge {
 public:
  // Creates the bridge with the core page permissions and a fresh key for every document
  // that is not the web app's own; the caller registers the command tables on `bridge()`.
  // Fails when the system's random source gives no key.
  static cuspira::Result<std::unique_ptr<AppBridge>> create(AppBridgeSettings settings,
                                                            AppBridgeServices services);
  ~AppBridge();
  AppBridge(const AppBridge&) = delete;
  AppBridge& operator=(const AppBridge&) = delete;

  // The bridge; more groups may be registered until the first request. Its `events()`,
  // `channels()` and `open_channel()` may be used from any thread.
  cuspira::bridge::Bridge& bridge() { return *bridge_; }
  // Images, menus and tray icons pages created. Any thread.
  ResourceTable& resources() { return resources_; }

  // Connects a window that is about to be built: adds the bridge's scheme handler and
  // message handler to `description` and returns every script its web view gets, in
  // injection order: the bridge's, the components' (in registration order), then the
  // description's own init scripts. The backend injects each at document start into the
  // top-level frame of the documents its URL patterns match (all when it has none).
  std::vector<cuspira::bridge::PageScript> connect(WindowDescription& description);

  // The answer to a request of `scheme` from a web view whose window has gone: the
  // bridge's answer for its own scheme; nullopt for other schemes (the backend fails
  // those).
  // Any thread.
  static std::optional<cuspira::HttpResponse> answer_without_webview(std::string_view scheme);

  // A new top-level document was committed in the web view `label` at `url`.
  void document_committed(const std::string& label, const std::string& url);
  // The document shown in the web view `label` is gone (its web process ended): what the
  // bridge kept for it goes, its page listeners and parked requests, as on a navigation.
  void document_gone(const std::string& label);
  // The web view `label` has gone.
  void forget_webview(const std::string& label);

 private:
  class Sink;
  AppBridge(AppBridgeSettings settings, AppBridgeServices services);
  UriSchemeHandler scheme_handler(std::string label);
  ScriptMessageHandler message_handler(std::string label);

  AppBridgeServices services_;
  std::vector<std::function<std::optional<std::string>()>> component_scripts_;
  cuspira::config::Permissions permissions_;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<cuspira::bridge::Bridge> bridge_;
  ResourceTable resources_;
  // Expires with the host; scripts posted to the main loop check it first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace casement
