// Private to the GTK backend: the implementation structs behind App and Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/app_bridge.h"
#include "shell/appearance_policy.h"
#include "shell/builder_state.h"
#include "shell/rendering_policy.h"

namespace casement {

class PageMenuView;

struct Window::Impl {
  App* app = nullptr;
  std::string label;
  GtkWindow* window = nullptr;        // owned by GTK; null once destroyed
  WebKitWebView* web_view = nullptr;  // one reference held while the window exists
  guint fit_tick = 0;                 // the pending inner-size fit, if any
  // The menubar while it is kept from being drawn (see hold_menubar); a weak pointer.
  GtkWidget* held_menubar = nullptr;
  guint menubar_timeout = 0;  // ends the hold if no navigation is decided first
  NavigationHook navigation_hook;
  // The address of the top-level document last committed ("" before the first).
  std::string committed_uri;
  // The open question's dialog (question_dialog_gtk.cpp), if any; owned by GTK.
  GtkWindow* question_dialog = nullptr;
  // Loads that may end the web process (see "Frames that end the web process" in
  // window_gtk.cpp): the origin of the address the window was built with; what the window
  // let load since the last top-level commit, and at the web process's previous end; and
  // what it refuses from then on. Web app addresses are kept whole (without fragment),
  // others by origin.
  std::string home_origin;
  std::set<std::string, std::less<>> loaded_since_commit;
  std::set<std::string, std::less<>> loaded_at_last_end;
  std::set<std::string, std::less<>> refused;
  std::map<std::string, UriSchemeHandler, std::less<>> uri_schemes;
  std::map<std::string, SchemeBodyGate, std::less<>> scheme_body_gates;
  std::map<std::string, ScriptMessageHandler, std::less<>> message_handlers;
  std::set<std::string, std::less<>> isolated_message_handlers;
  // Whether an address loads in the window (the description's loads_in_window); tells an
  // identity provider's page from an outside one for permission requests.
  recovery::LoadsInWindow loads_in_window;
  // Top-level commits so far: a question's answer holds only for the document that asked.
  std::uint64_t commits = 0;
};

struct App::Impl {
  AppBuilder::State state;
  cuspira::config::AppConfig config;
  GtkApplication* gtk_app = nullptr;  // owned
  GThreadPool* workers = nullptr;     // owned
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  // Owned; created by network_session() at start-up when a first address is set, else
  // with the first window.
  WebKitNetworkSession* network_session = nullptr;
  OpenUrlsHandler open_urls_handler;
  bool ready = false;
  bool holding = false;  // the loop is held alive until the first window appears
  std::optional<std::string> setup_error;
  App* self = nullptr;
  // Expires with the application; tasks posted to the main loop check it first.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  // The command bridge and what it keeps (permissions, parked requests, resources);
  // created by create_app, destroyed before the windows' scripts could reach it (see
  // App::~App).
  std::unique_ptr<AppBridge> bridge;
  // Menus pages show (menubars, popups); created on first use by page_menu_view().
  std::shared_ptr<PageMenuView> page_menus;
  // How windows and web views draw; chosen once at start-up (prepare_rendering or
  // choose_rendering).
  rendering::Choice rendering;
  bool rendering_chosen = false;
  // The toolkit variables the choice set for this process and the first web process, with
  // the values they had (none: unset); put back once the first window is realized.
  std::vector<std::pair<std::string, std::optional<std::string>>> restore_variables;
  bool restoring_variables = false;
  // Light or dark (appearance_gtk.cpp): the desktop's stated preference, the toolkit's own
  // prefer-dark setting as found at start, the session bus connection the portal is read
  // on and its SettingChanged subscription, and whether the older Read was tried.
  appearance::Scheme color_scheme = appearance::Scheme::kNoPreference;
  bool toolkit_dark = false;
  GDBusConnection* appearance_bus = nullptr;  // owned
  guint appearance_signal = 0;
  bool appearance_read_fallback = false;
  // The user's answers to permission questions this run, by "<origin> <kind>"; never
  // stored.
  std::map<std::string, bool, std::less<>> permission_answers;
};

namespace gtk {

// The window is going: its open question (if any) no longer points back at it. The
// dialog itself goes with the window and answers no. Main thread.
void forget_question(Window::Impl& window);

// What a window's operations answer once the window is gone.
inline cuspira::Error window_closed() { return cuspira::Error{"the window is closed"}; }

// Runs a callback that came through C code; nothing may unwind into GLib. Returns the
// text of what `fn` threw (a std::exception's what(), else kUnknownException), nothing when
// it returned. Callers that report failures pass the text on; the others drop it.
inline constexpr std::string_view kUnknownException = "an exception that carries no text";
template <typename F>
std::optional<std::string> guarded(F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string(kUnknownException);
  }
  return std::nullopt;
}

// Queues `fn` on the default main context, which the application's loop runs. Any
// thread.
void post_to_main(std::function<void()> fn);

// Runs `fn` at once on the main thread, or queues it there from any other thread.
void run_on_main(std::function<void()> fn);

// Chooses how windows and web views draw (shell/rendering_policy.h) before the toolkit
// starts, where no GL context is needed to tell (no render node, software forced): the
// toolkit then sets up no GL at all when both sides draw on the CPU. Else leaves the choice
// to choose_rendering. Main thread, before the application runs.
void prepare_rendering(App::Impl& app);
// Chooses how windows and web views draw, unless prepare_rendering did, from this machine
// and the environment (making a GL context of the display where only its renderer tells),
// sets the toolkit's variables for this process and writes one line to standard error when
// the choice leaves a default. Main thread, once the toolkit is initialised and before it
// makes its first surface (the application's startup).
void choose_rendering(App::Impl& app);
// A window was added: the first one ends the life of the variables the choice set once it
// is realized. Main thread.
void rendering_window_added(App::Impl& app, GtkWindow* window);
// Applies the web side of the choice to a new web view's settings. Main thread.
void apply_rendering(const App::Impl& app, WebKitSettings* settings);

// Renders the menu model onto the application: menubar, actions and accelerators.
// Called from the application's "startup" signal, main thread.
void install_menu(App& app, const MenuModel& menu);

// Carries out a menu role (Copy, Quit, Minimize, ...) on the front window or the
// application, as the default menu's items do. Main thread.
void perform_menu_role(App& app, MenuRole role);

// Lets a window's unhandled editing shortcuts run the menu's editing commands on its web
// view (the shortcuts are shown in the menu but never taken from the page). Main thread.
void install_edit_keys(App& app, GtkWindow* window, WebKitWebView* view);

// The web view of the focused window, or nullptr.
WebKitWebView* active_web_view(App& app);

// Recovery from faults (shell/gtk/recovery_gtk.cpp): connects the window's web view to the
// recovery of shell/recovery_policy.h (web process ends, failed and hanging loads, the
// network monitor, the problem page, the reload keys) and takes the description's
// loads_in_window. Called by build_window once the native window exists, before its
// destroy handler is connected; main thread. The state lives until the window is destroyed.
void install_recovery(App& app, Window::Impl& window, WindowDescription& description);

// The window is leaving the page of `view` for `target` through the page itself: when the
// page does not answer within recovery::kGiveWayTimeout, its web process is ended and
// `target` loaded. Main thread.
void recovery_give_way(WebKitWebView* view, std::string target);

// Takes the navigation decisions that concern the problem page (the page loads only when
// the shell loads it) and notes Try again; true when it took the decision. Called first by
// the web view's decide-policy handler, main thread.
bool recovery_decides(WebKitWebView* view, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type);

// URL patterns of pages the shell's page scripts are never injected into (the problem
// page); a null-terminated list that lives as long as the process.
const char* const* recovery_script_block_list();

// Gives the heap's freed pages back to the system a moment after each main-frame load of
// `view` finishes (shell/gtk/heap_gtk.cpp). Called once per web view by build_window; main
// thread.
void install_heap_trim(WebKitWebView* view);

// Reads the desktop's light or dark preference from the Settings portal and follows its
// changes (shell/appearance_policy.h): sets the toolkit's prefer-dark setting and every web
// view's background. Called from the application's startup; main thread.
void follow_desktop_appearance(App::Impl& app);
// Ends following it. Called when the application goes; main thread.
void stop_following_appearance(App::Impl& app);
// Gives a new web view the background of the current look. Main thread.
void apply_appearance(const App::Impl& app, WebKitWebView* view);

// Turns spell checking on in the languages of the user's locale that have a dictionary
// (shell/spelling_policy.h), off when none has; once per process, a moment after the first
// web view is built. Called by build_window; main thread.
void install_spelling(WebKitWebView* view);

// Puts `view` into an overlay with the loading indication (shell/loading_policy.h) and
// returns the overlay, which takes the view's place in the window. Called once per web view
// by build_window, before recovery takes the description's loads_in_window; main thread.
GtkWidget* install_loading(WebKitWebView* view, const WindowDescription& description);

// Takes from the web view's right-click menu the engine's items that would do nothing in
// this window (shell/context_menu_policy.h), before each menu shows. Called once per web
// view by build_window; main thread.
void install_context_menu(WebKitWebView* view);

// Answers the permission requests of the window's web view (shell/permission_policy.h:
// notifications of the window's own web origin allowed from the start, devices asked,
// everything else refused) and brings the window forward when one of its page's
// notifications is clicked. Called once per window by build_window, before recovery takes
// the description's loads_in_window; main thread.
void install_permissions(Window::Impl& window, const WindowDescription& description);

// The window whose web view `view` is, or nullptr once that window has gone. Main thread.
Window::Impl* window_of(WebKitWebView* view);

// The one network session of all windows, created on first use. Main thread.
WebKitNetworkSession* network_session(App::Impl& app);

// Builds a window and its web view from a description. Main thread.
cuspira::Result<std::shared_ptr<Window>> build_window(App& app, WindowDescription description);

// Before the application registers its id: when another process owns it and does not
// answer, asks the user to wait or to close that process (shell/instance_policy.h), in a
// loop of its own. False when this launch must end (the line is written). Main thread.
bool settle_running_instance(App::Impl& app);

}  // namespace gtk
}  // namespace casement
