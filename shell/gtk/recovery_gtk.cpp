// Recovery of a window from faults on GTK 4 + WebKitGTK: the web process ending, a failed
// or hanging main-frame load, the network coming back, and the reload keys. What to do is
// decided by recovery::WindowRecovery (shell/recovery_policy.h); this file reports the
// engine's signals to it and carries out its answers. Nothing here acts on a load that
// succeeds.
//
// The problem page is served by the shell on its own scheme, registered as local so that
// no web page can navigate to it; the shell's page scripts are kept off it, so it never
// holds the invoke key, and the bridge treats its origin as remote.
#include <libsoup/soup.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/main_thread.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/names.h"
#include "shell/recovery_policy.h"

namespace casement {
namespace {

namespace rec = recovery;

constexpr const char* kRecoveryKey = "casement-recovery";
// The shortcuts that reload the page when the page leaves them unhandled.
constexpr std::array<const char*, 2> kReloadKeys = {"F5", "<Control>r"};

struct RecoveryState {
  RecoveryState(App& app, Window::Impl& window, rec::WindowRecovery policy)
      : app(&app), window(&window), view(window.web_view), policy(std::move(policy)) {}

  App* app;
  Window::Impl* window;
  WebKitWebView* view;  // borrowed: the window holds it while this exists
  rec::WindowRecovery policy;
  std::string loading;             // the main-frame address being loaded, if any
  std::string problem_html;        // what the problem page shows now
  bool showing_problem = false;    // the committed document is the problem page
  bool expecting_problem = false;  // the shell itself is loading the problem page
  bool network_available = true;
  guint load_timer = 0;
  guint load_seconds = 0;  // the timeout of the load load_timer watches
  guint retry_timer = 0;
  gulong network_handler = 0;
  // Leaving a page that may not yield (see give_way): where the window is going, whether
  // the page has answered the probe sent with the request, and the deadline for it.
  std::string leaving_for;
  bool probe_answered = true;
  unsigned probe_serial = 0;
  guint give_way_timer = 0;
  guint stopped_timer = 0;  // the web app's page reported unresponsive, nothing asked
  // Expires with this state; a probe's answer checks it first.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

RecoveryState* state_of(WebKitWebView* view) {
  return view ? static_cast<RecoveryState*>(g_object_get_data(G_OBJECT(view), kRecoveryKey))
              : nullptr;
}

// One line on standard error per recovery step; the program keeps no log of its own.
void note(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", std::string(names::kShellName).c_str(), what.c_str());
  std::fflush(stderr);
}

std::string current_address(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

void clear_source(guint& id) {
  if (id) g_source_remove(id);
  id = 0;
}

void carry_out(RecoveryState& s, const rec::Action& action);
void give_way(RecoveryState& s, std::string target);

gboolean on_retry_due(gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  s.retry_timer = 0;
  gtk::guarded([&] { carry_out(s, s.policy.retry_due()); });
  return G_SOURCE_REMOVE;
}

void schedule_retry(RecoveryState& s) {
  clear_source(s.retry_timer);
  if (auto delay = s.policy.next_retry_delay()) {
    s.retry_timer = g_timeout_add(static_cast<guint>(delay->count()), on_retry_due, &s);
  }
}

void show_problem(RecoveryState& s, const rec::Action& action) {
  const std::string html =
      rec::problem_page_html(s.app->config().product_name(), action.problem, action.address);
  note("cannot show " + rec::shown_address(action.address) + " (" +
       std::string(rec::sentence(action.problem)) + "); showing the problem page");
  if (s.showing_problem && html == s.problem_html) {
    // The page already says this; end whatever load is still running under it.
    webkit_web_view_stop_loading(s.view);
  } else {
    s.problem_html = html;
    s.expecting_problem = true;
    webkit_web_view_load_uri(s.view, std::string(rec::kProblemPageUrl).c_str());
  }
  schedule_retry(s);
}

void carry_out(RecoveryState& s, const rec::Action& action) {
  switch (action.kind) {
    case rec::Action::Kind::kNone:
      return;
    case rec::Action::Kind::kLoad:
      clear_source(s.retry_timer);
      // An ordinary load: the navigation policy decides it like any other.
      webkit_web_view_load_uri(s.view, action.address.c_str());
      give_way(s, action.address);
      return;
    case rec::Action::Kind::kShowProblem:
      show_problem(s, action);
      return;
  }
}

// ---- Engine signals ------------------------------------------------------------------

gboolean on_load_timeout(gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  s.load_timer = 0;
  gtk::guarded([&] {
    const rec::Action action = s.policy.load_timed_out(s.loading);
    if (action.kind == rec::Action::Kind::kNone) return;
    note("no answer from " + rec::shown_address(s.loading) + " after " +
         std::to_string(s.load_seconds) + " s; the load is stopped");
    carry_out(s, action);
  });
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      s.loading = current_address(view);
      if (event == WEBKIT_LOAD_STARTED) {
        clear_source(s.load_timer);
        s.load_seconds = static_cast<guint>(s.policy.load_timeout().count());
        s.load_timer = g_timeout_add_seconds(s.load_seconds, on_load_timeout, &s);
      }
      return;
    case WEBKIT_LOAD_COMMITTED: {
      clear_source(s.load_timer);
      // The window has left the page: nothing is waiting for it to give way any more.
      s.leaving_for.clear();
      clear_source(s.give_way_timer);
      clear_source(s.stopped_timer);
      const std::string address = current_address(view);
      s.showing_problem = address == rec::kProblemPageUrl;
      if (!s.showing_problem) {
        gtk::guarded([&] { s.policy.committed(address); });
        if (!s.policy.problem()) clear_source(s.retry_timer);
      }
      return;
    }
    case WEBKIT_LOAD_FINISHED:
      clear_source(s.load_timer);
      s.loading.clear();
      return;
  }
}

rec::LoadError classify(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return rec::LoadError::kCancelled;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
        return rec::LoadError::kOther;
      default:
        return rec::LoadError::kConnection;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR) return rec::LoadError::kPolicy;
  if (error->domain == G_RESOLVER_ERROR) return rec::LoadError::kNameResolution;
  if (error->domain == G_TLS_ERROR) return rec::LoadError::kSecureConnection;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return rec::LoadError::kCancelled;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return rec::LoadError::kNameResolution;
      case G_IO_ERROR_TIMED_OUT:
        return rec::LoadError::kTimedOut;
      default:
        return rec::LoadError::kConnection;
    }
  }
  if (error->domain == SOUP_SESSION_ERROR) return rec::LoadError::kConnection;
  return rec::LoadError::kOther;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                        gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  clear_source(s.load_timer);
  s.loading.clear();
  rec::Action action;
  gtk::guarded(
      [&] { action = s.policy.load_failed(classify(error), uri ? uri : "", s.network_available); });
  if (action.kind == rec::Action::Kind::kNone) return FALSE;  // the engine's own handling
  gtk::guarded([&] { carry_out(s, action); });
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // The shell itself ended it (the window or the program is going away).
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& s = *static_cast<RecoveryState*>(data);
  note(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
           ? "the page's web process ended: it used too much memory"
           : "the page's web process ended unexpectedly");
  clear_source(s.load_timer);
  s.loading.clear();
  // Nothing of the dead document is left on screen, not even the problem page.
  s.showing_problem = false;
  if (s.app->impl().bridge) s.app->impl().bridge->document_gone(s.window->label);
  gtk::guarded([&] {
    const rec::Action action = s.policy.web_process_ended(rec::Clock::now(), current_address(view));
    if (action.kind == rec::Action::Kind::kLoad)
      note("reloading " + rec::shown_address(action.address));
    carry_out(s, action);
  });
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  const bool came_back = available && !s.network_available;
  s.network_available = available;
  if (!came_back) return;
  gtk::guarded([&] {
    s.policy.network_back();
    carry_out(s, s.policy.retry_due());
  });
}

// ---- A page that does not yield ------------------------------------------------------------
//
// The window leaves its page through the page's own web process (a deep link is assigned
// to the page's location, a reload goes to the process showing it), so a page whose script
// never returns would hold the window. Each such request sends the page a probe script
// that does nothing; when neither the probe has come back nor a new document committed
// after kGiveWayTimeout, or as soon as the engine reports the web process unresponsive,
// that process is ended and the target loaded in a fresh one.

struct ProbeTicket {
  std::weak_ptr<int> alive;
  RecoveryState* state;
  unsigned serial;
};

void on_probe_answered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeTicket> ticket(static_cast<ProbeTicket*>(data));
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) g_object_unref(value);
  if (ticket->alive.expired() || ticket->state->probe_serial != ticket->serial) return;
  ticket->state->probe_answered = true;
}

// Ends the page's web process; the bridge lets go of its document as after a navigation.
void end_web_process(RecoveryState& s) {
  if (s.app->impl().bridge) s.app->impl().bridge->document_gone(s.window->label);
  webkit_web_view_terminate_web_process(s.view);
}

// Ends the web process of the page the window must leave and loads `target` instead.
void end_page_and_load(RecoveryState& s, const std::string& target) {
  clear_source(s.give_way_timer);
  clear_source(s.stopped_timer);
  s.leaving_for.clear();
  note("the page at " + rec::shown_address(current_address(s.view)) +
       " does not respond; ending its web process");
  end_web_process(s);
  note("loading " + rec::shown_address(target));
  webkit_web_view_load_uri(s.view, target.c_str());
}

bool page_answers(const RecoveryState& s) {
  return s.probe_answered && webkit_web_view_get_is_web_process_responsive(s.view);
}

gboolean on_give_way_due(gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  s.give_way_timer = 0;
  gtk::guarded([&] {
    if (s.leaving_for.empty()) return;
    if (page_answers(s)) {
      s.leaving_for.clear();  // the page answers: its own way out goes on
      return;
    }
    end_page_and_load(s, std::string(s.leaving_for));
  });
  return G_SOURCE_REMOVE;
}

// The window is on its way from its page to `target`, through the page's process.
void give_way(RecoveryState& s, std::string target) {
  if (target.empty()) return;
  s.leaving_for = std::move(target);
  s.probe_answered = false;
  const unsigned serial = ++s.probe_serial;
  webkit_web_view_evaluate_javascript(s.view, "0", -1, nullptr, nullptr, nullptr, on_probe_answered,
                                      new ProbeTicket{s.alive, &s, serial});
  clear_source(s.give_way_timer);
  s.give_way_timer =
      g_timeout_add(static_cast<guint>(rec::kGiveWayTimeout.count()), on_give_way_due, &s);
}

gboolean on_stopped_responding(gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  s.stopped_timer = 0;
  gtk::guarded([&] {
    if (webkit_web_view_get_is_web_process_responsive(s.view) || !s.leaving_for.empty()) return;
    const std::string address = current_address(s.view);
    note("the page at " + rec::shown_address(address) + " stopped responding for " +
         std::to_string(rec::kStoppedRespondingTimeout.count()) + " s; ending its web process");
    end_web_process(s);
    s.showing_problem = false;
    carry_out(s, s.policy.stopped_responding(address));
  });
  return G_SOURCE_REMOVE;
}

void on_responsive_changed(GObject*, GParamSpec*, gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  if (webkit_web_view_get_is_web_process_responsive(s.view)) {
    clear_source(s.stopped_timer);
    return;
  }
  gtk::guarded([&] {
    if (!s.leaving_for.empty()) {
      end_page_and_load(s, std::string(s.leaving_for));
      return;
    }
    // Only the web app's own pages (where recovery may load) are ended after a while;
    // the problem page is the shell's own.
    if (s.showing_problem || !s.policy.recoverable(current_address(s.view))) return;
    note("the page at " + rec::shown_address(current_address(s.view)) + " does not respond");
    clear_source(s.stopped_timer);
    s.stopped_timer = g_timeout_add_seconds(
        static_cast<guint>(rec::kStoppedRespondingTimeout.count()), on_stopped_responding, &s);
  });
}

// ---- The problem page ------------------------------------------------------------------

void on_problem_page_request(WebKitURISchemeRequest* request, gpointer) {
  RecoveryState* s = state_of(webkit_uri_scheme_request_get_web_view(request));
  if (!s || s->problem_html.empty()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no problem to show");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(s->problem_html.data(), s->problem_html.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(s->problem_html.size()),
                                   "text/html; charset=utf-8");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The scheme belongs to the web context, which lives as long as the process.
void register_problem_scheme(WebKitWebView* view) {
  static bool registered = false;  // main thread only
  if (registered) return;
  registered = true;
  const std::string scheme(rec::kProblemPageScheme);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_problem_page_request, nullptr,
                                         nullptr);
  // Local: pages on the web may neither navigate to it nor embed it.
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

// ---- Reload keys -------------------------------------------------------------------------

bool is_reload_key(guint keyval, GdkModifierType state) {
  const auto mods = static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
  for (const char* accel : kReloadKeys) {
    guint key = 0;
    GdkModifierType want{};
    if (gtk_accelerator_parse(accel, &key, &want) &&
        gdk_keyval_to_lower(keyval) == gdk_keyval_to_lower(key) && mods == want) {
      return true;
    }
  }
  return false;
}

// A reload the user asked for: while a problem shows, the failed address is tried again.
void user_reload(RecoveryState& s) {
  const rec::Action action = s.policy.user_retry();
  if (action.kind != rec::Action::Kind::kNone) {
    carry_out(s, action);
  } else {
    webkit_web_view_reload(s.view);
    give_way(s, current_address(s.view));
  }
}

gboolean on_user_retry(gpointer data) {
  auto& s = *static_cast<RecoveryState*>(data);
  s.retry_timer = 0;
  gtk::guarded([&] { carry_out(s, s.policy.user_retry()); });
  return G_SOURCE_REMOVE;
}

// Sees only keys the page left unhandled, like the editing keys (see install_edit_keys).
gboolean on_unhandled_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                          gpointer data) {
  if (!is_reload_key(keyval, state)) return GDK_EVENT_PROPAGATE;
  gtk::guarded([&] { user_reload(*static_cast<RecoveryState*>(data)); });
  return GDK_EVENT_STOP;
}

// Sees every reload key before the page does. A page that answers decides on the key as
// before (it keeps it, or on_unhandled_key reloads); a page that does not answer never hands
// the key back, so the key alone starts the way out.
gboolean on_key_before_page(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                            gpointer data) {
  if (!is_reload_key(keyval, state)) return GDK_EVENT_PROPAGATE;
  auto& s = *static_cast<RecoveryState*>(data);
  gtk::guarded([&] {
    if (s.leaving_for.empty()) {
      const std::string address = current_address(s.view);
      give_way(s, address == rec::kProblemPageUrl ? std::string() : address);
    }
  });
  return GDK_EVENT_PROPAGATE;
}

// ---- Lifetime ----------------------------------------------------------------------------

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<RecoveryState*>(data);
  clear_source(s->load_timer);
  clear_source(s->retry_timer);
  clear_source(s->give_way_timer);
  clear_source(s->stopped_timer);
  if (s->network_handler)
    g_signal_handler_disconnect(g_network_monitor_get_default(), s->network_handler);
  g_signal_handlers_disconnect_by_data(s->view, s);
  g_object_set_data(G_OBJECT(s->view), kRecoveryKey, nullptr);
  delete s;
}

}  // namespace

namespace gtk {

void install_recovery(App& app, Window::Impl& window, WindowDescription& description) {
  WebKitWebView* view = window.web_view;
  auto* s = new RecoveryState(
      app, window, rec::WindowRecovery(description.url, std::move(description.loads_in_window)));
  g_object_set_data(G_OBJECT(view), kRecoveryKey, s);
  register_problem_scheme(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), s);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), s);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), s);
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  s->network_available = g_network_monitor_get_network_available(monitor);
  s->network_handler =
      g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), s);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_unhandled_key), s);
  gtk_widget_add_controller(GTK_WIDGET(window.window), keys);
  GtkEventController* keys_first = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys_first, GTK_PHASE_CAPTURE);
  g_signal_connect(keys_first, "key-pressed", G_CALLBACK(on_key_before_page), s);
  gtk_widget_add_controller(GTK_WIDGET(window.window), keys_first);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), s);
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_window_destroy), s);
}

bool recovery_decides(WebKitWebView* view, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type) {
  RecoveryState* s = state_of(view);
  const bool navigation = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
  if (!s || (!navigation && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) return false;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri ? uri : "";
  if (address != rec::kProblemPageUrl) {
    // Try again on the problem page is the user asking, like a reload key.
    if (navigation && s->showing_problem && webkit_navigation_action_is_user_gesture(action)) {
      gtk::guarded([&] { s->policy.user_asked(); });
    }
    return false;
  }
  // The problem page loads only when the shell loads it, never in a new window (it must
  // not reach the navigation hook either); a reload of it is a retry.
  if (navigation && s->expecting_problem) {
    s->expecting_problem = false;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD &&
        s->policy.problem()) {
      // After the decision returns, not inside it.
      clear_source(s->retry_timer);
      s->retry_timer = g_idle_add(on_user_retry, s);
    }
  }
  return true;
}

void recovery_give_way(WebKitWebView* view, std::string target) {
  if (RecoveryState* s = state_of(view)) gtk::guarded([&] { give_way(*s, std::move(target)); });
}

const char* const* recovery_script_block_list() {
  static const std::string pattern = std::string(rec::kProblemPageScheme) + "://*/*";
  static const char* const list[] = {pattern.c_str(), nullptr};
  return list;
}

}  // namespace gtk

cuspira::Status Window::leave_page_for(std::string_view url) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (!impl().web_view) return gtk::window_closed();
  gtk::recovery_give_way(impl().web_view, std::string(url));
  return cuspira::ok_status();
}

}  // namespace casement
