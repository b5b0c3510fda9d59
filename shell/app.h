// Casement, the window shell: the application, its components, windows and web views,
// and the threads they run on. This header is toolkit-neutral; the backend for the
// platform (shell/gtk/*_gtk.cpp on Linux, shell/mac/*_mac.mm on macOS) implements it.
//
// Threads: everything here runs on the main thread unless a contract says otherwise.
// The main thread is the one that calls `AppBuilder::build` and `App::run`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/responder.h"
#include "bridge/router.h"
#include "common/http.h"
#include "common/result.h"
#include "shell/geometry.h"
#include "shell/menu.h"
#include "shell/permission_policy.h"
#include "shell/recovery_policy.h"
#include "shell/resources.h"
#include "shell/scheme_keys.h"
#include "url/url.h"

namespace cuspira::bridge {
class Bridge;
}
namespace cuspira::config {
class AppConfig;
}

namespace casement {

class App;
class Window;

// A named part of the application that the builder registers (deep links, outside
// links, updates, ...). All hooks have safe defaults: no script, set-up succeeds, no
// commands.
class Component {
 public:
  virtual ~Component() = default;
  // Script injected into every page before the program's own init scripts. Called by
  // the shell on the main thread when a window is built.
  virtual std::optional<std::string> page_script() const { return std::nullopt; }
  // Called once by `AppBuilder::build`, on the main thread, in registration order, with
  // the component's entry of the component settings (nullptr when it has none; owned by
  // the configuration). An error fails the build.
  virtual cuspira::Status setup(App& app, const nlohmann::json* settings) {
    (void)app;
    (void)settings;
    return cuspira::ok_status();
  }
  // The component's page commands, registered under its name as a core group's are
  // ("plugin:<name>|<command>"). Called once on the main thread while the application is
  // built, before `setup`; the commands run only for calls the permissions admitted and
  // may keep `app`. The default has none: every call gets "Command <name> not found".
  virtual cuspira::bridge::CommandTable commands(App& app) {
    (void)app;
    return {};
  }
};

// Called once on the main thread when the event loop is ready. An error stops the run:
// `App::run` returns it.
using SetupHook = std::function<cuspira::Status(App&)>;
// Makes a table of commands once the application exists (main thread, while it is
// built). The application's own commands, addressed by bare names, come from one: those
// calls skip the permission check (the program declares no permissions of its own), so
// such a command must check `Call::origin` itself.
using MakeCommands = std::function<cuspira::bridge::CommandTable(App&)>;
// One navigation a web view asks about, with what the engine tells of where it came from.
struct NavigationAction {
  const cuspira::url::Url& url;  // the address it goes to
  // The engine counts it as the result of a user action (a click, a key press).
  bool user_gesture = false;
  // The address of the top-level document the web view showed when it was asked for
  // (the last committed one; "" before the first).
  std::string_view document_url;
  // The request's Referer header ("" when it has none).
  std::string_view referrer;
  std::string_view window_label;  // the window whose web view asks
};
// Decides a navigation of a web view: true lets it proceed, false cancels it. Called on
// the main thread for every navigation action, in any frame.
using NavigationHook = std::function<bool(const NavigationAction&)>;
// Receives URL texts the operating system delivers to the program (main thread).
using OpenUrlsHandler = std::function<void(const std::vector<std::string>& urls)>;
// Receives a script message: the message text (valid only during the call: the engine's
// own copy, not copied again) and the page URL the engine reports.
using ScriptMessageHandler =
    std::function<void(std::string_view message, const std::string& page_url)>;

// The engine's end of one custom-scheme request. `respond` may be called once, from any
// thread; later calls are ignored. Called on the main thread it hands the answer to the
// engine at once, from any other thread it takes one hop to the main loop. A responder
// dropped without an answer fails the request.
class UriSchemeResponder {
 public:
  virtual ~UriSchemeResponder() = default;
  virtual void respond(cuspira::HttpResponse response) = 0;
};
// Handles one custom-scheme request on the main thread; answers through the responder,
// now or later.
using UriSchemeHandler = std::function<void(cuspira::HttpRequest request,
                                            std::shared_ptr<UriSchemeResponder> responder)>;
// Tells from a scheme request's method, URI and headers alone (`head`, its body not yet
// read) whether the body is to be read at all; a request it refuses reaches its handler
// with an empty body. Main thread.
using SchemeBodyGate = std::function<bool(const cuspira::HttpRequest& head)>;
struct Size {
  int width = 0;
  int height = 0;
};

// Everything needed to build one window with one web view.
struct WindowDescription {
  WindowDescription(std::string label, cuspira::url::Url url)
      : label(std::move(label)), url(std::move(url)) {}

  std::string label;
  cuspira::url::Url url;      // content URL, loaded when the window is built
  std::string title;          // fixed; page titles never change it
  Size inner_size{800, 600};  // the web view's content area
  std::optional<Size> min_inner_size;
  bool resizable = true;
  bool centered = false;  // honoured where the platform lets a program place windows
  bool inspector = false;
  // The engine's stand-in cameras, microphones and screens instead of the machine's own
  // (for test builds).
  bool mock_capture_devices = false;
  // Injected at document start into the main frame, after the components' scripts.
  std::vector<std::string> init_scripts;
  NavigationHook navigation_hook;  // empty: allow every navigation
  // Whether an address loads in the window, asked without acting on it: recovery from
  // faults reloads only such addresses and shows its problem page only for them. Empty:
  // only addresses on the host of `url`.
  recovery::LoadsInWindow loads_in_window;
  std::vector<std::pair<std::string, UriSchemeHandler>> uri_schemes;
  // Optional, per scheme of uri_schemes: which requests have their body read.
  std::vector<std::pair<std::string, SchemeBodyGate>> scheme_body_gates;
  // Optional, per scheme of uri_schemes: the keys a request's address must carry to leave
  // the page's own process (shell/scheme_keys.h). The platform stops the others there,
  // before their bodies are copied, where its engine allows; the gate above still holds.
  std::vector<SchemeUrlKeys> scheme_url_keys;
  std::vector<std::pair<std::string, ScriptMessageHandler>> message_handlers;
  // The names among message_handlers reachable only from the page scripts marked
  // isolated (the shell's isolated script world), not from the page's own world.
  std::vector<std::string> isolated_message_handlers;
};

// A window's state flags as the platform reports them.
struct WindowState {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;  // the window is the active one (it has keyboard focus)
  bool decorated = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool visible = false;
  bool enabled = false;  // the window takes input
  bool always_on_top = false;
};

// A window built by the shell. The shell keeps every open window; handles stay safe to
// use after the window closed (operations then do nothing or report an error).
class Window {
 public:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const;
  // Whether the native window still exists.
  bool is_open() const;
  // Evaluates a script in the web view's current page; the result is not awaited and
  // failures are ignored. Main thread.
  cuspira::Status evaluate_script(std::string_view script);
  // The window is leaving its page for `url` through the page itself (a script that
  // assigns the location): should the page not answer within a few seconds, the shell
  // ends its web process and loads `url`. Main thread.
  cuspira::Status leave_page_for(std::string_view url);
  // Brings the window to the front and gives its web view keyboard focus. Main thread.
  cuspira::Status focus();
  // Asks the user, in a small dialog over the window, whether the desktop may open
  // `address` with its handler for `scheme` (the dialog names the scheme, the whole
  // address and that handler; Cancel has the focus). `answer` is called once on the main
  // thread: true only when the user chose Open; false for Cancel, Escape, a dialog closed
  // with the window, or at once when the window is closed or already asks a question.
  // Main thread.
  void ask_to_launch(std::string_view scheme, std::string_view address,
                     std::function<void(bool)> answer);
  // Asks the user, in a small dialog over the window, whether the page of `host` may use
  // what `kind` names (camera, microphone, screen, location; Deny has the focus). `answer`
  // is called once on the main thread: true only when the user chose Allow; false for Deny,
  // Escape, a dialog closed with the window, or at once when the window is closed or
  // already asks a question. Main thread.
  void ask_permission(std::string_view host, permissions::Kind kind,
                      std::function<void(bool)> answer);
  // Closes the window (the shell quits when no window is left). Main thread.
  void close();
  // The page URL the web view reports ("" before the first load). Main thread.
  std::string current_url() const;
  // The window's title ("" once closed). Main thread.
  std::string title() const;
  // Maximizes the window, or restores it when it is maximized. Main thread.
  cuspira::Status toggle_maximize();
  // Opens the web inspector, or closes it when it is shown. Fails when the window was
  // built without the inspector. Main thread.
  cuspira::Status toggle_inspector();
  // Shows `text`, one plain sentence, in a bar above the web view until the user closes
  // the bar; a later notice replaces the text and shows the bar again. The page keeps
  // working meanwhile. Main thread.
  cuspira::Status show_notice(std::string_view text);

  // Geometry and state queries for the window and web view groups. Main thread; each
  // fails with "the window is closed" once the window is gone. Positions and sizes are
  // physical pixels.
  cuspira::Result<WindowState> state() const;
  // Physical pixels per logical pixel of the monitor the window is on.
  cuspira::Result<double> scale_factor() const;
  // The web view's top-left corner on the screen. Fails where the platform cannot tell
  // a window's place on the screen (Wayland).
  cuspira::Result<geometry::Position> inner_position() const;
  // The top-left corner of the whole window, its frame included, on the screen. Fails
  // as inner_position does.
  cuspira::Result<geometry::Position> outer_position() const;
  // The web view's content area.
  cuspira::Result<geometry::Extent> inner_size() const;
  // The whole window: frame, title bar and menubar included where the platform says.
  cuspira::Result<geometry::Extent> outer_size() const;
  // The web view's top-left corner relative to the window's own area (below the
  // menubar, inside any frame the window manager draws).
  cuspira::Result<geometry::Position> webview_position() const;
  // The monitor the window is on, or nullopt when the platform names none.
  cuspira::Result<std::optional<geometry::MonitorInfo>> current_monitor() const;
  // Whether the window is drawn with a dark theme.
  cuspira::Result<bool> dark_theme() const;

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The running application. Owns the configuration, the components and, through the
// backend, every window.
class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the main thread until the program quits. When the loop is
  // ready (primary instance only) it calls the setup hook once. Returns the loop's exit
  // code, or the setup hook's error. `argv` is where the platform delivers URLs of the
  // program's scheme; the caller keeps it alive for the call.
  cuspira::Result<int> run(int argc, char** argv);
  // Ends the event loop; `run` then returns 0. Main thread.
  void quit();

  const cuspira::config::AppConfig& config() const;
  const MenuModel* menu() const;  // the installed menu, or nullptr
  const std::string& invoke_key() const;
  // Registered components in registration order. Main thread.
  std::vector<std::string> component_names() const;
  Component* component(std::string_view name);
  // Makes the application's own commands (an empty table by default); the bridge's
  // set-up calls it once.
  cuspira::bridge::CommandTable app_commands();
  // The application's command bridge, created with the application: this launch's
  // invoke key, the core page permissions, the web app's base URL as the local origin,
  // standard error for diagnostics. Every registered component is reachable under its
  // name and every window the shell builds is connected to it. The reference stays valid
  // for the application's life; see bridge/bridge.h for which members any thread may use
  // (`events()` may be used from any thread).
  cuspira::bridge::Bridge& bridge();
  // Images, menus and tray icons that pages created, by id. Any thread (see
  // shell/resources.h); cleared when the application ends.
  ResourceTable& resources();

  // Builds a window and its web view and starts loading its URL. Fails when a window
  // with the same label exists. The shell keeps the window; the caller may drop the
  // handle. Main thread, after the loop is ready.
  cuspira::Result<std::shared_ptr<Window>> create_window(WindowDescription description);
  // The open window with that label, or nullptr. Main thread.
  std::shared_ptr<Window> window(std::string_view label) const;
  // Labels of the open windows, in label order. Main thread.
  std::vector<std::string> window_labels() const;

  // The connected monitors, in the platform's order. Main thread.
  std::vector<geometry::MonitorInfo> monitors() const;
  // The monitor the platform calls primary, or nullopt where it has no such notion
  // (Wayland). Main thread.
  std::optional<geometry::MonitorInfo> primary_monitor() const;
  // The pointer's position on the screen in physical pixels. Fails where the platform
  // does not tell a program where the pointer is (Wayland). Main thread.
  cuspira::Result<geometry::Position> cursor_position() const;

  // Sets the receiver of URLs the operating system delivers; until one is set they are
  // dropped. Main thread.
  void set_open_urls_handler(OpenUrlsHandler handler);

  // Runs `fn` on the main thread, in order, from the next loop iteration. Any thread.
  void post_to_main(std::function<void()> fn);
  // Runs `fn` on one of the shell's worker threads. Any thread.
  void run_on_worker(std::function<void()> fn);
  // Calls `on_exit(wait_status)` on the main thread when child `pid` ends, and reaps it.
  // Main thread.
  void watch_child(int pid, std::function<void(int wait_status)> on_exit);
  // Calls `fn` on the main thread every `interval` until it returns false (or the loop
  // ends). Main thread.
  void run_every(std::chrono::seconds interval, std::function<bool()> fn);

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Collects what the application is made of before it exists. Main thread.
class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Registers a component under `name`; the builder owns it and keeps registration
  // order. A repeated name fails the build.
  AppBuilder& register_component(std::string name, std::unique_ptr<Component> component);
  // Replaces the setup hook (default: succeed).
  AppBuilder& set_setup_hook(SetupHook hook);
  // Sets what makes the application's own commands (default: none).
  AppBuilder& set_app_commands(MakeCommands make);
  // Sets an application menu; none is set by default.
  AppBuilder& set_menu(MenuModel menu);
  // Whether the build installs the default menu when no menu was set (default: on).
  AppBuilder& enable_default_menu(bool enabled);
  // The bridge's per-launch invoke key; kept in memory only.
  AppBuilder& set_invoke_key(std::string key);
  // The address the first window is going to load (default: none). As soon as this
  // process is the primary instance, before menus and the setup hook, the backend starts
  // the engine's network side and resolves the address's host, so that the first load
  // does not wait for them. A hint: it changes nothing the program or the page observes.
  AppBuilder& set_first_address(cuspira::url::Url address);

  // Read back what was collected (for the build and for tests).
  std::vector<std::string> component_names() const;
  bool has_menu() const;
  bool default_menu_enabled() const;
  const std::string& invoke_key() const;
  const std::optional<cuspira::url::Url>& first_address() const;

  // Builds the application: installs the default menu (flag on, no menu set), creates
  // the event loop, then sets up the components in order. The application owns
  // `config`. Main thread; fails on a duplicate component name, an application id the
  // platform refuses, or a component set-up error.
  cuspira::Result<std::unique_ptr<App>> build(cuspira::config::AppConfig config) &&;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace casement
