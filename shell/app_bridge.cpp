#include "shell/app_bridge.h"

#include <utility>

#include "bridge/invoke_key.h"
#include "bridge/js/page_scripts.h"
#include "bridge/protocol.h"
#include "bridge/request.h"
#include "common/main_thread.h"
#include "shell/names.h"

namespace casement {
namespace {

namespace bridge = cuspira::bridge;

cuspira::config::CallerLabels caller_of(const std::string& label) { return {label, label}; }

}  // namespace

// Evaluates the bridge's scripts in the web views. A script is evaluated at once when it
// is sent on the main thread and posted there otherwise; either way the document is
// checked on the main thread, where commits are reported, right before the script runs:
// a document that has been replaced since the script was meant for it never sees it.
class AppBridge::Sink final : public bridge::ScriptSink {
 public:
  explicit Sink(AppBridge& host) : host_(host) {}

  void evaluate(const bridge::DocumentRef& document, std::string script) override {
    const AppBridgeServices& services = host_.services_;
    if (services.on_main_thread && services.on_main_thread()) {
      run(host_, document, script);
      return;
    }
    services.post_to_main([host = &host_, alive = std::weak_ptr<int>(host_.alive_), document,
                           script = std::move(script)] {
      if (!alive.expired()) run(*host, document, script);
    });
  }

 private:
  static void run(AppBridge& host, const bridge::DocumentRef& document, const std::string& script) {
    CUSPIRA_ASSERT_MAIN_THREAD();
    if (!host.bridge_ || !host.bridge_->documents().is_current(document)) return;
    if (!host.services_.evaluate) return;
    const auto at = host.bridge_->documents().current_url(document.webview);
    host.services_.evaluate(document.webview, only_in_origin(at ? at->origin() : "null", script));
  }

  // The engine evaluates a script in whatever document its web process shows when the
  // script arrives, which can already be another one than the commit we checked above
  // (a page coming back from the back-forward cache is shown before its commit reaches
  // us). So the script itself checks that it runs in a document of the origin it was
  // meant for: `window` and `location` cannot be replaced or shadowed by a page, so the
  // check holds whatever the page did to its globals.
  static std::string only_in_origin(const std::string& origin, const std::string& script) {
    const std::string literal = bridge::json_literal(origin);
    std::string guarded;
    guarded.reserve(script.size() + literal.size() + 48);
    guarded.append("if (window.location.origin === ").append(literal).append(") {\n");
    guarded.append(script).append("\n}");
    return guarded;
  }

  AppBridge& host_;
};

AppBridge::AppBridge(AppBridgeSettings settings, AppBridgeServices services)
    : services_(std::move(services)),
      component_scripts_(std::move(settings.component_scripts)),
      permissions_(cuspira::config::Permissions::core_default()),
      sink_(std::make_unique<Sink>(*this)) {}

AppBridge::~AppBridge() {
  alive_.reset();
  // The parked requests end here, while the host they may call back into still exists.
  bridge_.reset();
}

cuspira::Result<std::unique_ptr<AppBridge>> AppBridge::create(AppBridgeSettings settings,
                                                              AppBridgeServices services) {
  // The key every document that is not the web app's own gets, so that its requests are
  // known for what they are whichever transport carries them and whatever the window
  // shows meanwhile.
  CUSPIRA_TRY(foreign_key, bridge::generate_invoke_key());
  std::string invoke_key = std::move(settings.invoke_key);
  cuspira::url::Url frontend = settings.frontend;
  std::ostream* diagnostics = settings.diagnostics;
  std::unique_ptr<AppBridge> host(new AppBridge(std::move(settings), std::move(services)));
  bridge::RouterSettings router{std::move(invoke_key),
                                &host->permissions_,
                                std::move(frontend),
                                {},
                                diagnostics,
                                std::move(foreign_key).value(),
                                {}};
  bridge::BridgeServices bridge_services;
  bridge_services.sink = host->sink_.get();
  bridge_services.post_to_main = host->services_.post_to_main;
  bridge_services.run_on_worker = host->services_.run_on_worker;
  bridge_services.on_main_thread = host->services_.on_main_thread;
  host->bridge_ = std::make_unique<bridge::Bridge>(std::move(router), std::move(bridge_services));
  return host;
}

// The scheme handler of one web view: hands the request to the bridge and the answer back
// to the engine. A request the bridge drops for its key must stay unanswered: it waits
// with its web view, and is let go (which fails it) when the view's document is replaced,
// the view goes or the parking cap pushes it out.
UriSchemeHandler AppBridge::scheme_handler(std::string label) {
  return [this, label = std::move(label)](cuspira::HttpRequest request,
                                          std::shared_ptr<UriSchemeResponder> engine) {
    CUSPIRA_ASSERT_MAIN_THREAD();
    const bool answering = bridge_->handle_scheme_request(
        std::move(request), caller_of(label),
        [engine](cuspira::HttpResponse response) { engine->respond(std::move(response)); });
    if (!answering) bridge_->parked().park(label, std::move(engine));
  };
}

// The page URL the engine reports with a message is the web view's address, which
// changes as soon as a navigation starts, while the old document still runs; the bridge
// goes by the document it saw committed instead.
ScriptMessageHandler AppBridge::message_handler(std::string label) {
  return [this, label = std::move(label)](std::string_view text, const std::string&) {
    bridge_->handle_message(text, caller_of(label));
  };
}

std::vector<bridge::PageScript> AppBridge::connect(WindowDescription& description) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  const std::string& label = description.label;
  description.uri_schemes.emplace_back(std::string(names::kIpcScheme), scheme_handler(label));
  // A bridge request's body is read only when its key header is one of this launch's keys:
  // the bridge answers every other request from its head alone (or drops it).
  description.scheme_body_gates.emplace_back(
      std::string(names::kIpcScheme), [this](const cuspira::HttpRequest& head) {
        const std::string* key =
            cuspira::find_header(head.headers, bridge::protocol::kInvokeKeyHeader);
        return head.method == "POST" && key != nullptr && bridge_->knows_key(*key);
      });
  // The page scripts put the key in each request's address as well: the engine's page
  // processes stop a request without one there, before its body is copied to the program.
  description.scheme_url_keys.push_back({std::string(names::kIpcScheme), bridge_->key_queries()});
  description.message_handlers.emplace_back(std::string(names::kMessageHandler),
                                            message_handler(label));
  // The handler is reached only through the bridge's relay in the isolated world, which
  // passes text alone, and long text only from the web app's own documents.
  description.isolated_message_handlers.emplace_back(names::kMessageHandler);
  // The bridge first, so that components and the program's own scripts can use it.
  std::vector<bridge::PageScript> scripts = bridge_->page_scripts(label, label);
  for (const auto& component_script : component_scripts_) {
    if (!component_script) continue;
    if (auto script = component_script()) scripts.push_back({std::move(*script), {}});
  }
  for (const auto& source : description.init_scripts) scripts.push_back({source, {}});
  return scripts;
}

std::optional<cuspira::HttpResponse> AppBridge::answer_without_webview(std::string_view scheme) {
  if (scheme != names::kIpcScheme) return std::nullopt;
  return bridge::webview_gone_response();
}

void AppBridge::document_committed(const std::string& label, const std::string& url) {
  bridge_->document_committed(label, url);
}

void AppBridge::document_gone(const std::string& label) {
  // No document is current any more: an empty address belongs to no origin, and what the
  // dead document had goes as on a navigation.
  bridge_->document_committed(label, "");
}

void AppBridge::forget_webview(const std::string& label) { bridge_->forget_webview(label); }

}  // namespace casement
