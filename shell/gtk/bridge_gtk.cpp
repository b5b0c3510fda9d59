// The application's command bridge on GTK: its creation with the application, the
// script sink that carries answers into web views on the main thread, the registration
// of the components and the core command groups, and the hooks every window gets (the
// "ipc" scheme, the "ipc" script message handler and the bridge's page scripts).
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "bridge/js/page_scripts.h"
#include "bridge/request.h"
#include "shell/commands/commands.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/names.h"

namespace casement {
namespace {

namespace bridge = cuspira::bridge;

// Evaluates scripts in the web view of the window with the given label. Any thread: the
// work is posted to the main loop, where the window is looked up afresh, so a window
// that closed in between is simply skipped. The token keeps a posted task from touching
// an application that has been destroyed meanwhile.
class GtkScriptSink final : public bridge::ScriptSink {
 public:
  GtkScriptSink(App* app, std::weak_ptr<void> alive) : app_(app), alive_(std::move(alive)) {}

  void evaluate(std::string_view webview_label, std::string script) override {
    gtk::post_to_main([app = app_, alive = alive_, label = std::string(webview_label),
                       script = std::move(script)] {
      if (alive.expired()) return;
      if (auto window = app->window(label)) (void)window->evaluate_script(script);
    });
  }

 private:
  App* app_;
  std::weak_ptr<void> alive_;
};

// Hands one call to a command entry (a component's or the application's) and answers
// for it as its CommandAnswer says.
void run_command_entry(const bridge::Call& call, std::string command,
                       const std::function<CommandAnswer(const CommandRequest&)>& entry) {
  CommandRequest request;
  request.command = std::move(command);
  if (const auto* body = call.json_body()) request.args = *body;
  request.window_label = call.caller.window;
  request.origin = call.request.origin.href();
  request.responder = call.responder;
  const CommandAnswer answer = entry ? entry(request) : CommandAnswer::kNotHandled;
  switch (answer) {
    case CommandAnswer::kAnswering:
      break;  // the entry owns the answer now
    case CommandAnswer::kHandled:
      call.responder.respond(bridge::InvokeReply::json(nullptr));
      break;
    case CommandAnswer::kNotHandled:
      call.responder.respond(
          bridge::InvokeReply::error("Command " + request.command + " not found"));
      break;
  }
}

// The bridge's group for a component: the call goes to the component's own command
// entry; a command the component does not claim is unknown.
bridge::GroupHandler component_group(App& app, std::string name) {
  return [&app, name = std::move(name)](bridge::Call call) {
    Component* component = app.component(name);
    std::function<CommandAnswer(const CommandRequest&)> entry;
    if (component) {
      entry = [&app, component](const CommandRequest& r) {
        return component->handle_command(app, r);
      };
    }
    run_command_entry(call, call.command, entry);
  };
}

// Bare command names go to the application's own command handler.
bridge::GroupHandler app_commands(App& app) {
  return [&app](bridge::Call call) {
    const CommandHandler& handler = app.command_handler();
    std::function<CommandAnswer(const CommandRequest&)> entry;
    if (handler) entry = [&app, &handler](const CommandRequest& r) { return handler(app, r); };
    run_command_entry(call, call.group, entry);
  };
}

cuspira::config::CallerLabels caller_of(const std::string& label) { return {label, label}; }

// Carries the answer of one scheme request from the bridge to the web view. The bridge
// calls `finish` exactly once, except for a request it drops on purpose (a wrong invoke
// key): that one must stay unanswered, so the request is parked with its window instead
// of being failed, and released when the window goes.
class SchemeAnswer {
 public:
  SchemeAnswer(App& app, std::string label, std::shared_ptr<Responder> responder)
      : app_(app), label_(std::move(label)), responder_(std::move(responder)) {}
  SchemeAnswer(const SchemeAnswer&) = delete;
  SchemeAnswer& operator=(const SchemeAnswer&) = delete;
  ~SchemeAnswer() {
    if (answered_) return;
    std::shared_ptr<Responder> responder = std::move(responder_);
    App& app = app_;
    std::string label = std::move(label_);
    // The bridge may let go of its last copy on any thread; parking happens on the main one.
    gtk::post_to_main([&app, alive = std::weak_ptr<int>(app.impl().alive), label = std::move(label),
                       responder = std::move(responder)]() mutable {
      if (alive.expired() || !app.window(label)) return;  // failing it is harmless now
      app.impl().parked_requests[label].push_back(std::move(responder));
    });
  }
  void finish(cuspira::HttpResponse response) {
    answered_ = true;
    responder_->respond(std::move(response));
  }

 private:
  App& app_;
  std::string label_;
  std::shared_ptr<Responder> responder_;
  bool answered_ = false;
};

// The scheme handler of one window: hands the request to the bridge and the answer back
// to the web view.
UriSchemeHandler scheme_handler(App& app, std::string label) {
  return [&app, label = std::move(label)](cuspira::HttpRequest request,
                                          std::shared_ptr<Responder> responder) {
    auto answer = std::make_shared<SchemeAnswer>(app, label, std::move(responder));
    app.bridge().handle_scheme_request(
        request, caller_of(label),
        [answer](cuspira::HttpResponse response) { answer->finish(std::move(response)); });
  };
}

ScriptMessageHandler message_handler(App& app, std::string label) {
  return [&app, label = std::move(label)](const std::string& text, const std::string& page_url) {
    app.bridge().handle_message(text, page_url, caller_of(label));
  };
}

}  // namespace

namespace gtk {

void create_bridge(App& app) {
  App::Impl& impl = app.impl();
  impl.permissions = cuspira::config::Permissions::core_default();
  impl.script_sink = std::make_unique<GtkScriptSink>(&app, impl.alive);
  bridge::RouterSettings settings{
      impl.state.invoke_key, &impl.permissions, impl.config.frontend_location(), {}, &std::cerr};
  bridge::BridgeServices services;
  services.sink = impl.script_sink.get();
  services.post_to_main = [](std::function<void()> fn) { gtk::post_to_main(std::move(fn)); };
  services.run_on_worker = [&app](std::function<void()> fn) { app.run_on_worker(std::move(fn)); };
  impl.bridge = std::make_unique<bridge::Bridge>(std::move(settings), std::move(services));
  for (const auto& [name, component] : impl.state.components) {
    impl.bridge->register_group(name, component_group(app, name));
  }
  impl.bridge->set_app_commands(app_commands(app));
  commands::register_core_groups(app, *impl.bridge);
}

void connect_bridge(App& app, WindowDescription& description) {
  const std::string& label = description.label;
  const std::string scheme(names::kIpcScheme);
  const std::string handler(names::kMessageHandler);
  description.uri_schemes.emplace_back(scheme, scheme_handler(app, label));
  description.message_handlers.emplace_back(handler, message_handler(app, label));
}

std::vector<std::string> bridge_scripts(App& app, const std::string& label) {
  return bridge::bridge_init_scripts(app.invoke_key(), label, label);
}

cuspira::HttpResponse webview_gone() { return bridge::webview_gone_response(); }

void forget_webview(App& app, const std::string& label) {
  app.impl().parked_requests.erase(label);
  if (app.impl().bridge) app.impl().bridge->forget_webview(label);
}

void document_gone(App& app, const std::string& label) {
  app.impl().parked_requests.erase(label);
  if (app.impl().bridge) app.impl().bridge->forget_webview(label);
}

}  // namespace gtk

cuspira::bridge::Bridge& App::bridge() { return *impl_->bridge; }

}  // namespace casement
