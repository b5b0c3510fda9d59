// Windows and their web views on GTK 4 + WebKitGTK: init scripts, the navigation hook,
// custom URI schemes, script message handlers and the persistent website data store.
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "bridge/bounded_json.h"
#include "common/main_thread.h"
#include "common/names.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/gtk/web_process/scheme_keys_data.h"
#include "shell/navigation_gate.h"

namespace casement {
namespace {

using gtk::guarded;

std::string owned_string(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// ---- Website data ---------------------------------------------------------------

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  // The program handles no downloads.
  webkit_download_cancel(download);
}

// ---- Navigation -------------------------------------------------------------------

// The request's Referer header, or "".
std::string referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer ? referrer : "";
}

// ---- Frames that end the web process ----------------------------------------------

// The engine ends the page's web process when a frame's load is redirected to a file:
// address: the UI process checks every address the web process sends it, before any
// policy is asked, and takes a web process that names a local file it was never given for
// a compromised one. The engine's interface offers no way to refuse such a redirect
// first, and it tells the UI process neither of the redirect (the resource signals do
// not report a frame's redirect before the end) nor which frame a navigation is for. So
// the window keeps what it let load since the top-level document last committed (mostly
// the page's frames): when the web process ends twice in a row while the same one of
// them was loading, that one is refused from then on, and the reload after the second
// end brings the page back without it. Within the crash-loop bound of three ends, one
// misbehaving frame cannot hold the window on the problem page. Pages of the web app's
// own origin are kept by address (the web app is never refused as a whole), every other
// origin as a whole (a frame may pick a new address on every load).

// What the window keeps of an address it let load: the address (without fragment) on the
// web app's origin, the origin elsewhere; nothing for addresses of other schemes.
std::string load_key(const Window::Impl& window, const cuspira::url::Url& url) {
  if (url.scheme() != "http" && url.scheme() != "https") return {};
  std::string origin = url.origin();
  if (origin != window.home_origin) return origin;
  const std::string_view href = url.href();
  return std::string(href.substr(0, href.find('#')));
}

void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& window = *static_cast<Window::Impl*>(data);
  std::string page;
  if (auto committed = cuspira::url::parse(window.committed_uri)) {
    page = load_key(window, *committed);
  }
  for (const std::string& key : window.loaded_since_commit) {
    if (key == page || !window.loaded_at_last_end.contains(key)) continue;
    if (!window.refused.insert(key).second) continue;
    std::fprintf(stderr,
                 "%.*s: refusing %s from now on: the page's web process ended twice while it "
                 "loaded\n",
                 static_cast<int>(cuspira::names::kShellName.size()),
                 cuspira::names::kShellName.data(), key.c_str());
    std::fflush(stderr);
  }
  window.loaded_at_last_end = std::move(window.loaded_since_commit);
  window.loaded_since_commit.clear();
}

// True when the navigation may proceed. A URI our parser rejects never reaches the hook:
// a web address is refused (its host cannot be checked), other text proceeds
// (shell/navigation_gate.h). A hook that throws cancels.
bool navigation_allowed(Window::Impl& window, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return true;
  auto parsed = cuspira::url::parse(uri);
  if (!parsed) return unparsed_address_proceeds(uri);
  const std::string key = load_key(window, *parsed);
  if (!key.empty() && window.refused.contains(key)) return false;
  if (!window.navigation_hook) return true;
  const std::string referrer = referrer_of(request);
  const NavigationAction asked{*parsed, webkit_navigation_action_is_user_gesture(action) != FALSE,
                               window.committed_uri, referrer, window.label};
  bool allowed = false;
  guarded([&] { allowed = window.navigation_hook(asked); });
  if (allowed && !key.empty()) window.loaded_since_commit.insert(key);
  return allowed;
}

gboolean decide_navigation(WebKitPolicyDecision* decision, Window::Impl& window) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (navigation_allowed(window, action)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// ---- The menubar's first frame ----------------------------------------------------

// Drawing the menubar for the first time (its text, and the renderer's first programs for
// it) takes tens of milliseconds of the main thread on a software renderer, in the window's
// first frame, and the web view starts its first load only after that frame. So from the
// first frame on the menubar keeps its place (the web view is laid out at its final size)
// but is not drawn until the first navigation has been decided, or until
// kMenubarHoldMs have passed, whichever comes first.
constexpr guint kMenubarHoldMs = 2000;

// Ends the hold without drawing: the timeout and the weak pointer go. Also what a window
// that is going does, so that nothing calls back into it.
GtkWidget* forget_menubar(Window::Impl& window) {
  if (window.menubar_timeout) g_source_remove(std::exchange(window.menubar_timeout, 0));
  GtkWidget* bar = std::exchange(window.held_menubar, nullptr);
  if (bar) {
    g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&window.held_menubar));
  }
  return bar;
}

void release_menubar(Window::Impl& window) {
  if (GtkWidget* bar = forget_menubar(window)) {
    gtk_widget_set_child_visible(bar, TRUE);
    gtk_widget_queue_draw(bar);
  }
}

gboolean release_menubar_later(gpointer data) {
  auto& window = *static_cast<Window::Impl*>(data);
  window.menubar_timeout = 0;  // this source ends here
  release_menubar(window);
  return G_SOURCE_REMOVE;
}

// Right after the window is shown, before its first frame: GTK has just added the menubar.
// A child that is visible but not child-visible is measured and given its space, but not
// mapped, so not drawn.
void hold_menubar(Window::Impl& window) {
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window.window)); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (!GTK_IS_POPOVER_MENU_BAR(child) || !gtk_widget_get_visible(child)) continue;
    gtk_widget_set_child_visible(child, FALSE);
    window.held_menubar = child;
    g_object_add_weak_pointer(G_OBJECT(child), reinterpret_cast<gpointer*>(&window.held_menubar));
    window.menubar_timeout = g_timeout_add(kMenubarHoldMs, release_menubar_later, &window);
    return;
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& window = *static_cast<Window::Impl*>(data);
  // The web view's first navigation has reached us: the menubar may be drawn now.
  release_menubar(window);
  if (gtk::recovery_decides(view, decision, type)) return TRUE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_navigation(decision, window);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // A response the view cannot show would become a download: refuse it.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// A new top-level document: what the bridge kept for the old one goes with it.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& window = *static_cast<Window::Impl*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  window.committed_uri = uri ? uri : "";
  ++window.commits;
  window.loaded_since_commit.clear();
  App::Impl& app = window.app->impl();
  if (app.bridge) guarded([&] { app.bridge->document_committed(window.label, uri ? uri : ""); });
}

// Requests to open a new window never create one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- Custom URI schemes ----------------------------------------------------------

void release_body(gpointer body) { delete static_cast<std::vector<std::uint8_t>*>(body); }

// Hands `response` to the engine. The body is not copied: the engine reads it where it
// lies, and it is freed when the engine lets go of it. Main thread.
void finish_request(WebKitURISchemeRequest* request, cuspira::HttpResponse response) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  const std::size_t size = response.body.size();
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, release_body, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (const std::string* type = cuspira::find_header(response.headers, "Content-Type")) {
    webkit_uri_scheme_response_set_content_type(answer, type->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void fail_request(WebKitURISchemeRequest* request, const char* message) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The engine's end of one scheme request: answered at most once (the first answer
// wins), on the main thread; an answer given there goes to the engine at once, one given
// on another thread takes one hop to the main loop. Dropped unanswered, it fails the
// request.
class GtkSchemeResponder final : public UriSchemeResponder {
 public:
  explicit GtkSchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~GtkSchemeResponder() override {
    if (answered_.exchange(true)) return;
    gtk::run_on_main([request = request_] {
      fail_request(request, "the request was dropped without an answer");
      g_object_unref(request);
    });
  }
  void respond(cuspira::HttpResponse response) override {
    if (answered_.exchange(true)) return;
    gtk::run_on_main([request = request_, response = std::move(response)]() mutable {
      finish_request(request, std::move(response));
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// Reads a request body, stopping one byte past the largest one the bridge takes: what
// lies beyond is never read into memory, and the bridge sees that the body is too large.
// The first 16 KiB (all of nearly every call's body) go through a small buffer on the
// stack, so a body of a few bytes takes a few bytes; the rest of a larger one is read
// straight into the body's own storage, a mebibyte at a time.
std::vector<std::uint8_t> read_body(GInputStream* stream) {
  constexpr std::size_t kReadLimit = cuspira::bridge::kMaxRequestBytes + 1;
  constexpr std::size_t kChunk = 16384;
  std::vector<std::uint8_t> body;
  if (!stream) return body;
  std::array<std::uint8_t, 4096> small;
  while (body.size() < kChunk) {
    const gssize n = g_input_stream_read(stream, small.data(), small.size(), nullptr, nullptr);
    if (n <= 0) return body;
    body.insert(body.end(), small.data(), small.data() + n);
  }
  constexpr std::size_t kLargeChunk = std::size_t{1} << 20;
  while (body.size() < kReadLimit) {
    const std::size_t have = body.size();
    const std::size_t want = std::min(kLargeChunk, kReadLimit - have);
    body.resize(have + want);
    gssize n = g_input_stream_read(stream, body.data() + have, want, nullptr, nullptr);
    body.resize(have + static_cast<std::size_t>(std::max<gssize>(n, 0)));
    if (n <= 0) break;
  }
  return body;
}

// The request's method, URI and headers, and its body when `gate` (if any) lets it be read.
cuspira::HttpRequest to_http_request(WebKitURISchemeRequest* request, const SchemeBodyGate* gate) {
  cuspira::HttpRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<cuspira::HeaderList*>(list)->emplace_back(name, value);
        },
        &out.headers);
  }
  if (gate != nullptr && *gate && !(*gate)(out)) return out;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  out.body = read_body(body);
  g_clear_object(&body);
  return out;
}

// Each web view carries a pointer to its window while the window exists, so requests
// find their handlers without any global table.
constexpr const char* kWindowKey = "casement-window";

Window::Impl* window_of_view(WebKitWebView* view) {
  return view ? static_cast<Window::Impl*>(g_object_get_data(G_OBJECT(view), kWindowKey)) : nullptr;
}

const UriSchemeHandler* scheme_handler(WebKitURISchemeRequest* request) {
  Window::Impl* window = window_of_view(webkit_uri_scheme_request_get_web_view(request));
  if (!window) return nullptr;
  auto it = window->uri_schemes.find(webkit_uri_scheme_request_get_scheme(request));
  return it == window->uri_schemes.end() ? nullptr : &it->second;
}

const SchemeBodyGate* scheme_body_gate(WebKitURISchemeRequest* request) {
  Window::Impl* window = window_of_view(webkit_uri_scheme_request_get_web_view(request));
  if (!window) return nullptr;
  auto it = window->scheme_body_gates.find(webkit_uri_scheme_request_get_scheme(request));
  return it == window->scheme_body_gates.end() ? nullptr : &it->second;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const UriSchemeHandler* handler = scheme_handler(request);
  if (!handler) {
    // A request from a web view whose window has gone: the bridge answers for its own
    // scheme, every other one fails.
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    if (auto answer = AppBridge::answer_without_webview(scheme ? scheme : "")) {
      finish_request(request, std::move(*answer));
    } else {
      fail_request(request, "no handler for this scheme");
    }
    return;
  }
  auto responder = std::make_shared<GtkSchemeResponder>(request);
  const SchemeBodyGate* gate = scheme_body_gate(request);
  guarded([&] { (*handler)(to_http_request(request, gate), responder); });
}

// Schemes belong to the web context, which lives as long as the process, so each is
// registered once per process and dispatched to the window whose web view asks.
void register_scheme(WebKitWebView* view, const std::string& scheme) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  static std::set<std::string, std::less<>> registered;  // main thread only
  if (!registered.insert(scheme).second) return;
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, nullptr,
                                         nullptr);
  // Pages served over https call the scheme with fetch(): it must count as a secure
  // origin and answer cross-origin requests.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// ---- The module in the engine's web processes ----------------------------------

// Every window's scheme address rules, merged per scheme (main thread only). Each web process
// gets the rules known when it starts: windows add theirs before their web view exists.
std::vector<SchemeUrlKeys>& shared_url_keys() {
  static std::vector<SchemeUrlKeys> rules;
  return rules;
}

// The folder of the web-process module: the build tree's while the program runs from its
// build tree (tests, benchmarks), else the installed one beside the program. Empty when
// the program's own path is unknown.
std::string web_process_module_folder() {
  g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program == nullptr) return {};
  const std::string tree = std::string(CASEMENT_BUILD_TREE) + "/";
  if (std::string_view(program).substr(0, tree.size()) == tree) {
    return CASEMENT_WEB_PROCESS_BUILD_DIR;
  }
  g_autofree char* bin = g_path_get_dirname(program);
  g_autofree char* module = g_build_filename(bin, CASEMENT_WEB_PROCESS_FROM_BIN, nullptr);
  g_autofree char* canonical = g_canonicalize_filename(module, nullptr);
  return canonical;
}

void on_initialize_web_process(WebKitWebContext* context, gpointer) {
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, gtk::scheme_url_keys_to_variant(shared_url_keys()));
}

// Adds a window's rules to those every later web process starts with.
void share_url_keys(const std::vector<SchemeUrlKeys>& rules) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (rules.empty()) return;
  static bool connected = false;
  if (!connected) {
    // Once, before the first web view: the engine's sandbox of web processes is fixed when
    // the first one starts, and shows only the system's own folders unless told more (the
    // build tree, or a package unpacked elsewhere). Without the folder the program goes
    // on as before: its scheme handlers check every request themselves.
    connected = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    const std::string folder = web_process_module_folder();
    if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
      webkit_web_context_set_web_process_extensions_directory(context, folder.c_str());
    }
    g_signal_connect(context, "initialize-web-process-extensions",
                     G_CALLBACK(on_initialize_web_process), nullptr);
  }
  auto& shared = shared_url_keys();
  for (const SchemeUrlKeys& rule : rules) {
    auto same = std::find_if(shared.begin(), shared.end(), [&](const SchemeUrlKeys& known) {
      return known.scheme == rule.scheme;
    });
    if (same == shared.end()) {
      shared.push_back(rule);
      continue;
    }
    for (const std::string& value : rule.values) {
      if (std::find(same->values.begin(), same->values.end(), value) == same->values.end()) {
        same->values.push_back(value);
      }
    }
  }
}

// ---- Script messages -----------------------------------------------------------

struct MessageBinding {
  std::weak_ptr<Window> window;
  std::string name;
};

void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* binding = static_cast<MessageBinding*>(data);
  auto window = binding->window.lock();
  if (!window || !window->is_open()) return;
  // Messages are text. Any other value is dropped unread: turning an arbitrary page object
  // into text would run its conversions here.
  if (!jsc_value_is_string(value)) return;
  auto it = window->impl().message_handlers.find(binding->name);
  if (it == window->impl().message_handlers.end()) return;
  // The engine's UTF-8 copy is the only one: a message may be tens of megabytes.
  char* text = jsc_value_to_string(value);
  const std::string_view message = text ? std::string_view(text) : std::string_view();
  guarded([&] { it->second(message, window->current_url()); });
  g_free(text);
}

void delete_binding(gpointer data, GClosure*) { delete static_cast<MessageBinding*>(data); }

// ---- Building ----------------------------------------------------------------------

// The script world of the page scripts marked isolated: the page's own scripts share no
// object with it.
constexpr const char* kIsolatedWorld = "casement";

// The web view's scripts, in the order given, each at document start into the top-level
// frame (or every frame, when the script asks for it) of the documents its patterns match.
WebKitUserContentManager* content_manager(const std::vector<cuspira::bridge::PageScript>& scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const auto& page_script : scripts) {
    const auto& patterns = page_script.url_patterns;
    std::vector<const char*> allow;
    for (const auto& pattern : patterns) allow.push_back(pattern.c_str());
    allow.push_back(nullptr);
    // Never into the shell's problem page: it is not the web app's document.
    const auto frames = page_script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                               : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    const auto* allowed = patterns.empty() ? nullptr : allow.data();
    WebKitUserScript* script =
        page_script.isolated
            ? webkit_user_script_new_for_world(
                  page_script.source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                  kIsolatedWorld, allowed, gtk::recovery_script_block_list())
            : webkit_user_script_new(page_script.source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed,
                                     gtk::recovery_script_block_list());
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

void bind_messages(WebKitUserContentManager* manager, const std::shared_ptr<Window>& window) {
  const auto& isolated_names = window->impl().isolated_message_handlers;
  for (const auto& [name, handler] : window->impl().message_handlers) {
    const bool isolated = isolated_names.count(name) != 0;
    webkit_user_content_manager_register_script_message_handler(
        manager, name.c_str(), isolated ? kIsolatedWorld : nullptr);
    std::string signal = "script-message-received::" + name;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message),
                          new MessageBinding{window, name}, delete_binding, GConnectFlags{});
  }
}

WebKitWebView* make_web_view(App& app, const WindowDescription& description,
                             const std::vector<cuspira::bridge::PageScript>& scripts) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, description.inspector);
  // getUserMedia and getDisplayMedia exist; each use is still asked (permission_gtk.cpp).
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, description.mock_capture_devices);
  gtk::apply_rendering(app.impl(), settings);
  WebKitUserContentManager* manager = content_manager(scripts);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", gtk::network_session(app.impl()),
                   "user-content-manager", manager, "settings", settings, nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  gtk::apply_appearance(app.impl(), view);
  return view;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto& impl = *static_cast<Window::Impl*>(data);
  forget_menubar(impl);
  gtk::forget_question(impl);
  if (impl.web_view) {
    // The shell's own reference keeps the view valid until its handlers are gone.
    if (impl.fit_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(impl.web_view), impl.fit_tick);
    g_signal_handlers_disconnect_by_data(impl.web_view, &impl);
    g_object_set_data(G_OBJECT(impl.web_view), kWindowKey, nullptr);
    g_clear_object(&impl.web_view);
  }
  impl.window = nullptr;
  if (impl.app->impl().bridge) impl.app->impl().bridge->forget_webview(impl.label);
  // Dropping the shell's reference may destroy `impl`; nothing touches it afterwards.
  auto& windows = impl.app->impl().windows;
  if (auto it = windows.find(impl.label); it != windows.end()) {
    std::shared_ptr<Window> keep = std::move(it->second);
    windows.erase(it);
  }
}

GtkWindow* make_native_window(App& app, const WindowDescription& description, WebKitWebView* view) {
  GtkWidget* widget = gtk_application_window_new(app.impl().gtk_app);
  auto* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, description.title.c_str());
  gtk_window_set_resizable(window, description.resizable);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), app.menu() != nullptr);
  if (description.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view), description.min_inner_size->width,
                                description.min_inner_size->height);
  }
  gtk_window_set_child(window, gtk::install_loading(view, description));
  // GTK 4 sizes the whole window; the menubar is added to the requested inner height
  // once it exists (see grow_for_chrome and fit_inner_size).
  gtk_window_set_default_size(window, description.inner_size.width, description.inner_size.height);
  // Centring: GTK 4 leaves placement to the window manager / compositor; a program
  // cannot position its window on X11 or Wayland.
  return window;
}

struct InnerSize {
  Window::Impl* window;
  Size size;
};

// After the first layout: grow the window by whatever the menubar (and any decoration
// drawn inside the window) still took from the web view, so the content area gets the
// requested inner size. Runs once, on the first frame with a laid-out web view; usually
// grow_for_chrome has already made the size right and this changes nothing.
gboolean fit_inner_size(GtkWidget* view, GdkFrameClock*, gpointer data) {
  auto* request = static_cast<InnerSize*>(data);
  GtkWindow* window = request->window->window;
  if (window && gtk_widget_get_width(view) <= 0) return G_SOURCE_CONTINUE;
  request->window->fit_tick = 0;
  if (!window) return G_SOURCE_REMOVE;
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  const int dw = request->size.width - gtk_widget_get_width(view);
  const int dh = request->size.height - gtk_widget_get_height(view);
  if (dw != 0 || dh != 0) gtk_window_set_default_size(window, width + dw, height + dh);
  return G_SOURCE_REMOVE;
}

void delete_inner_size(gpointer data) { delete static_cast<InnerSize*>(data); }

// The height the window's own parts (the menubar, any decoration drawn inside the window)
// take from `view` at `width`: the window's minimum height less the view's.
int chrome_height(GtkWindow* window, WebKitWebView* view, int width) {
  int window_min = 0;
  int view_min = 0;
  gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_VERTICAL, width, &window_min, nullptr,
                     nullptr, nullptr);
  gtk_widget_measure(GTK_WIDGET(view), GTK_ORIENTATION_VERTICAL, width, &view_min, nullptr, nullptr,
                     nullptr);
  return std::max(0, window_min - view_min);
}

// Right after the window is shown, before its first frame: GTK adds the menubar when the
// window maps, so its height is known only now. Growing the window here means the first
// layout already gives the view the requested inner size, instead of a second layout (and
// a resize of the loading page) after the first frame.
void grow_for_chrome(GtkWindow* window, WebKitWebView* view, Size inner) {
  const int extra = chrome_height(window, view, inner.width);
  if (extra > 0) gtk_window_set_default_size(window, inner.width, inner.height + extra);
}

// The shell's handle of a new window, holding the description's handlers.
std::shared_ptr<Window> make_handle(App& app, WindowDescription& description) {
  auto impl = std::make_unique<Window::Impl>();
  impl->app = &app;
  impl->label = description.label;
  impl->navigation_hook = std::move(description.navigation_hook);
  impl->home_origin = description.url.origin();
  for (auto& [scheme, gate] : description.scheme_body_gates) {
    impl->scheme_body_gates[scheme] = std::move(gate);
  }
  // Before the web view exists: its web process starts with them.
  share_url_keys(description.scheme_url_keys);
  for (auto& [scheme, handler] : description.uri_schemes) {
    impl->uri_schemes[scheme] = std::move(handler);
  }
  for (auto& [name, handler] : description.message_handlers) {
    impl->message_handlers[name] = std::move(handler);
  }
  impl->isolated_message_handlers.insert(description.isolated_message_handlers.begin(),
                                         description.isolated_message_handlers.end());
  return std::make_shared<Window>(std::move(impl));
}

// Connects the web view to its window's handlers; the shell keeps one reference to it
// until the window is destroyed.
void attach_view(Window::Impl& impl, WebKitWebView* view, const std::shared_ptr<Window>& window) {
  impl.web_view = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
  g_object_set_data(G_OBJECT(view), kWindowKey, &impl);
  for (const auto& [scheme, handler] : impl.uri_schemes) register_scheme(view, scheme);
  bind_messages(webkit_web_view_get_user_content_manager(view), window);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), &impl);
}

}  // namespace

namespace gtk {

// One session for all windows: data and cache folders named after the bundle
// identifier under the XDG data and cache homes; cookies kept in SQLite there.
WebKitNetworkSession* network_session(App::Impl& app) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (app.network_session) return app.network_session;
  const std::string& id = app.config.bundle_identifier();
  std::string data_dir = owned_string(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  std::string cache_dir =
      owned_string(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  g_mkdir_with_parents(cache_dir.c_str(), 0700);
  app.network_session = webkit_network_session_new(data_dir.c_str(), cache_dir.c_str());
  std::string cookies = owned_string(g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_network_session_get_cookie_manager(app.network_session), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_signal_connect(app.network_session, "download-started", G_CALLBACK(on_download_started),
                   nullptr);
  return app.network_session;
}

cuspira::Result<std::shared_ptr<Window>> build_window(App& app, WindowDescription description) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (app.window(description.label)) {
    return cuspira::Error{"a window labelled \"" + description.label + "\" already exists"};
  }
  // The bridge's scheme and message handler join the description's own; its scripts come
  // first.
  std::vector<cuspira::bridge::PageScript> scripts = app.impl().bridge->connect(description);
  auto window = make_handle(app, description);
  Window::Impl& impl = window->impl();
  WebKitWebView* view = make_web_view(app, description, scripts);
  attach_view(impl, view, window);
  impl.window = make_native_window(app, description, view);
  gtk::install_edit_keys(app, impl.window, view);
  gtk::install_permissions(impl, description);
  gtk::install_recovery(app, impl, description);
  gtk::install_heap_trim(view);
  gtk::install_context_menu(view);
  gtk::install_spelling(view);
  app.impl().windows[impl.label] = window;
  g_signal_connect(impl.window, "destroy", G_CALLBACK(on_window_destroy), &impl);
  impl.fit_tick =
      gtk_widget_add_tick_callback(GTK_WIDGET(view), fit_inner_size,
                                   new InnerSize{&impl, description.inner_size}, delete_inner_size);
  webkit_web_view_load_uri(view, std::string(description.url.href()).c_str());
  gtk_window_present(impl.window);
  grow_for_chrome(impl.window, view, description.inner_size);
  hold_menubar(impl);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return window;
}

Window::Impl* window_of(WebKitWebView* view) { return window_of_view(view); }

WebKitWebView* active_web_view(App& app) {
  GtkWindow* active = gtk_application_get_active_window(app.impl().gtk_app);
  for (auto& [label, window] : app.impl().windows) {
    if (window->impl().window == active) return window->impl().web_view;
  }
  return nullptr;
}

}  // namespace gtk

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

const std::string& Window::label() const { return impl_->label; }
bool Window::is_open() const { return impl_->window != nullptr; }

cuspira::Status Window::evaluate_script(std::string_view script) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (!impl_->web_view) return gtk::window_closed();
  webkit_web_view_evaluate_javascript(impl_->web_view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return cuspira::ok_status();
}

cuspira::Status Window::focus() {
  if (!impl_->window) return gtk::window_closed();
  gtk_window_present(impl_->window);
  gtk_widget_grab_focus(GTK_WIDGET(impl_->web_view));
  return cuspira::ok_status();
}

void Window::close() {
  if (impl_->window) gtk_window_destroy(impl_->window);
}

std::string Window::current_url() const {
  if (!impl_->web_view) return {};
  const char* uri = webkit_web_view_get_uri(impl_->web_view);
  return uri ? uri : "";
}

std::string Window::title() const {
  if (!impl_->window) return {};
  const char* title = gtk_window_get_title(impl_->window);
  return title ? title : "";
}

cuspira::Status Window::toggle_maximize() {
  if (!impl_->window) return gtk::window_closed();
  if (gtk_window_is_maximized(impl_->window)) {
    gtk_window_unmaximize(impl_->window);
  } else {
    gtk_window_maximize(impl_->window);
  }
  return cuspira::ok_status();
}

cuspira::Status Window::toggle_inspector() {
  if (!impl_->web_view) return gtk::window_closed();
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->web_view);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    return cuspira::Error{"the web inspector is not enabled for this window"};
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(impl_->web_view);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return cuspira::ok_status();
}

}  // namespace casement

// ---- Geometry and state queries ---------------------------------------------------

namespace casement {
namespace {

GdkToplevelState toplevel_state(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface ? gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) : GdkToplevelState{};
}

}  // namespace

cuspira::Result<WindowState> Window::state() const {
  GtkWindow* window = impl_->window;
  if (!window) return gtk::window_closed();
  const GdkToplevelState flags = toplevel_state(window);
  WindowState state;
  state.fullscreen = gtk_window_is_fullscreen(window);
  state.minimized = (flags & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  state.maximized = gtk_window_is_maximized(window);
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  // GTK has no separate switches: a window that can be resized can be maximized, and
  // every managed window can be minimized through its window manager.
  state.maximizable = state.resizable;
  state.minimizable = true;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  state.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window));
  state.always_on_top = (flags & GDK_TOPLEVEL_STATE_ABOVE) != 0;
  return state;
}

cuspira::Result<double> Window::scale_factor() const {
  if (!impl_->window) return gtk::window_closed();
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(impl_->window)));
}

cuspira::Result<geometry::Extent> Window::inner_size() const {
  if (!impl_->window || !impl_->web_view) return gtk::window_closed();
  GtkWidget* view = GTK_WIDGET(impl_->web_view);
  const double scale = gtk_widget_get_scale_factor(view);
  return geometry::to_physical(
      geometry::Extent{gtk_widget_get_width(view), gtk_widget_get_height(view)}, scale);
}

cuspira::Result<geometry::Position> Window::webview_position() const {
  if (!impl_->window || !impl_->web_view) return gtk::window_closed();
  // The view's corner in the window widget's coordinates, then in the native surface's
  // (which can have a margin around the widget for client-side shadows).
  graphene_point_t corner = GRAPHENE_POINT_INIT(0.f, 0.f);
  graphene_point_t in_window = corner;
  if (!gtk_widget_compute_point(GTK_WIDGET(impl_->web_view), GTK_WIDGET(impl_->window), &corner,
                                &in_window)) {
    return cuspira::Error{"the web view is not laid out in its window yet"};
  }
  double margin_x = 0, margin_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(impl_->window), &margin_x, &margin_y);
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(impl_->window));
  return geometry::Position{geometry::to_physical(in_window.x + margin_x, scale),
                            geometry::to_physical(in_window.y + margin_y, scale)};
}

cuspira::Result<bool> Window::dark_theme() const {
  if (!impl_->window) return gtk::window_closed();
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(impl_->window));
  gboolean prefer_dark = FALSE;
  char* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  // A theme's dark variant is named "<theme>-dark" or "<theme>:dark".
  const std::string name = owned_string(theme_name);
  const bool dark_name = name.ends_with("-dark") || name.ends_with(":dark");
  return prefer_dark || dark_name;
}

}  // namespace casement
