// The GTK backend of the window shell, run for real: needs an X server and a D-Bus
// session (CMake runs it under xvfb-run and dbus-run-session). Each test runs one
// application; its setup hook drives the checks by spinning the main loop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/gtk/gtk_internal.h"
#include "tests/shell/x11_keys.h"
#include "tests/support/main_loop.h"

namespace casement {
namespace {

// Runs the main loop until `done` holds or ten seconds pass.
using cuspira::testing::spin_for;
using cuspira::testing::spin_until;

// Contributes nothing but a page script, so a test can see where a component's script runs in
// relation to the window's own init scripts.
class ScriptComponent : public Component {
 public:
  explicit ScriptComponent(std::string script) : script_(std::move(script)) {}
  // Hands out a copy, so the component keeps its script and can be asked for it again.
  std::optional<std::string> page_script() const override { return script_; }

 private:
  std::string script_;
};

// Refuses its set-up unconditionally; the text is expected to come back from build() behind the
// name the component was registered under.
class FailingComponent : public Component {
 public:
  cuspira::Status setup(App&, const nlohmann::json*) override {
    return cuspira::Error{"settings rejected"};
  }
};

// Uses the builder up: build() is called on an rvalue, so each call needs a builder of its own. A
// configuration that cannot be loaded is returned as an error before the builder is used.
cuspira::Result<std::unique_ptr<App>> build(AppBuilder builder) {
  auto config = cuspira::config::build_config();
  if (!config) return cuspira::Error{config.error()};
  return std::move(builder).build(std::move(*config));
}

// Runs one application from build to exit and returns its status or its error. Only a failed build
// gets the "build: " prefix, so the text of a failed run can be compared as it stands. The App is
// destroyed on return, which is why the tests copy what they measure into locals declared before
// the builder and check those afterwards.
cuspira::Result<int> run_app(AppBuilder builder) {
  auto app = build(std::move(builder));
  if (!app) return cuspira::Error{"build: " + app.error()};
  char arg0[] = "casement-test";
  // Ends with a null pointer as C argument vectors do; the count of 1 given to run() leaves it
  // out.
  char* argv[] = {arg0, nullptr};
  return (*app)->run(1, argv);
}

// Dereferences the parse result without looking at it, so pass only text that is known to parse.
cuspira::url::Url url(std::string_view text) { return *cuspira::url::parse(text); }

// about:blank needs neither a scheme handler nor the network, which suits tests that care about
// the window and not the page.
WindowDescription blank(std::string label) {
  return WindowDescription(std::move(label), url("about:blank"));
}

// A blank window whose web view is asked for 1400 x 900.
WindowDescription blank_sized(std::string label) {
  WindowDescription d = blank(std::move(label));
  d.inner_size = {1400, 900};
  return d;
}

// No window is ever created here. run() has to hand the hook's text back without a prefix, and the
// counter shows that the hook was called once and not tried again.
TEST(GtkApp, SetupHookErrorEndsTheRunWithThatError) {
  int calls = 0;
  AppBuilder builder;
  builder.set_setup_hook([&](App&) {
    ++calls;
    return cuspira::Status(cuspira::Error{"no window"});
  });
  auto result = run_app(std::move(builder));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no window");
  EXPECT_EQ(calls, 1);
}

// A setup hook that throws ends the run as one that fails with the exception's text (which
// start-up then reports as "Failed to setup app: " + that text).
struct ThrowingHookRow {
  const char* name;
  // A plain function pointer, so the rows can hold only lambdas that capture nothing.
  void (*hook)();
  const char* error;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const ThrowingHookRow& row, std::ostream* os) { *os << row.name; }

class SetupHookThrows : public testing::TestWithParam<ThrowingHookRow> {};

TEST_P(SetupHookThrows, RunEndsWithTheExceptionsText) {
  AppBuilder builder;
  const ThrowingHookRow& row = GetParam();
  builder.set_setup_hook([&](App&) -> cuspira::Status {
    // Each row's function throws, so the exception passes through this lambda and the return below
    // is not reached.
    row.hook();
    return cuspira::ok_status();
  });
  auto result = run_app(std::move(builder));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), row.error);
}

// The first two rows throw classes derived from std::exception, whose text is read through what().
// The last throws an int, which a handler for std::exception does not match, so a fixed sentence
// has to stand in for the missing text.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupHookThrows,
    testing::Values(
        ThrowingHookRow{"StdException", [] { throw std::runtime_error("no display to show on"); },
                        "no display to show on"},
        ThrowingHookRow{"LogicError", [] { throw std::out_of_range("window index 3"); },
                        "window index 3"},
        ThrowingHookRow{"NotAnException", [] { throw 42; }, "an exception that carries no text"}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure has to surface from build(), before anything runs, and the component's own text is
// wrapped with its name so that the message tells which component refused.
TEST(GtkApp, ComponentSetupErrorFailsTheBuild) {
  AppBuilder builder;
  builder.register_component("updater", std::make_unique<FailingComponent>());
  auto app = build(std::move(builder));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "component \"updater\": settings rejected");
}

// Registering the second component reports nothing by itself; the clash comes out as an error of
// build(). Only the failure is checked, not its wording.
TEST(GtkApp, DuplicateComponentNameFailsTheBuild) {
  AppBuilder builder;
  builder.register_component("shell", std::make_unique<Component>());
  builder.register_component("shell", std::make_unique<Component>());
  EXPECT_FALSE(build(std::move(builder)));
}

// The refusal must leave the run intact. The second window's error is stored instead of being
// returned from the hook, because returning it would fail the whole run, and the status is still
// expected to be 0.
TEST(GtkApp, SecondWindowWithTheSameLabelIsRefused) {
  std::string error;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    if (auto first = app.create_window(blank("main")); !first) {
      return cuspira::Status(cuspira::Error{first.error()});
    }
    auto second = app.create_window(blank("main"));
    if (!second) error = second.error();
    // Called while the hook is still running; the run has to end with status 0 all the same.
    app.quit();
    return cuspira::ok_status();
  });
  auto result = run_app(std::move(builder));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(error, "a window labelled \"main\" already exists");
}

// Nothing here calls quit(), so the run can return only because its last window has gone.
TEST(GtkApp, ClosingTheLastWindowEndsTheRunWithStatusZero) {
  bool looked_up = false, gone = false;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(blank("main"));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    looked_up = app.window("main") == *window;
    // Posted rather than done on the spot, so the close happens from the main loop after the hook
    // has returned successfully with a window open.
    app.post_to_main([&app, &gone] {
      app.window("main")->close();
      // Looked up directly after close(), with no turn of the loop in between: the label has to be
      // released by the time close() returns.
      gone = app.window("main") == nullptr;
    });
    return cuspira::ok_status();
  });
  auto result = run_app(std::move(builder));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0);
  EXPECT_TRUE(looked_up);
  EXPECT_TRUE(gone);
}

TEST(GtkApp, InnerSizeMinimumAndFixedTitle) {
  int width = 0, height = 0, min_width = 0, min_height = 0;
  std::string title;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    WindowDescription d = blank_sized("main");
    d.title = "Cuspira";
    d.min_inner_size = Size{1024, 768};
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    GtkWidget* view = GTK_WIDGET((*window)->impl().web_view);
    // Sizes are assigned only while the loop turns, so the view has to reach its height before
    // anything is measured.
    spin_until([&] { return gtk_widget_get_height(view) == 900; });
    EXPECT_TRUE((*window)->evaluate_script("document.title = 'Another title';"));
    // Waits until the engine itself reports the page's new title. Without this the window's title
    // could be read too early, and finding it unchanged would prove nothing.
    spin_until([&] {
      const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
      return t && std::string(t) == "Another title";
    });
    width = gtk_widget_get_width(view);
    height = gtk_widget_get_height(view);
    // The minimum is read from the web view's size request and not from the window, since it is
    // the inner size that is limited; the menubar comes on top of it.
    gtk_widget_get_size_request(view, &min_width, &min_height);
    title = gtk_window_get_title((*window)->impl().window);
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_EQ(width, 1400);
  EXPECT_EQ(height, 900);
  EXPECT_EQ(min_width, 1024);
  EXPECT_EQ(min_height, 768);
  EXPECT_EQ(title, "Cuspira");
}

// The menubar is measured and added to the window before its first frame, so the web view
// is laid out at the inner size from the start instead of being resized after it.
TEST(GtkApp, WebViewsFirstLayoutIsTheInnerSize) {
  struct Sizes {
    int first_width = 0, first_height = 0;
  } sizes;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(blank_sized("main"));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    GtkWidget* view = GTK_WIDGET((*window)->impl().web_view);
    // A tick callback runs once per frame, so it catches the very first frame in which the view
    // has a size. Waiting for 900 to be reached, as the test above does, would miss a wrong size
    // that was corrected later.
    gtk_widget_add_tick_callback(
        view,
        [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
          auto* seen = static_cast<Sizes*>(data);
          // No height yet means that the view has not been laid out; look again at the next frame.
          if (gtk_widget_get_height(widget) <= 0) return G_SOURCE_CONTINUE;
          seen->first_width = gtk_widget_get_width(widget);
          seen->first_height = gtk_widget_get_height(widget);
          // One sample is enough, and removing the callback keeps later layouts from overwriting
          // it.
          return G_SOURCE_REMOVE;
        },
        &sizes, nullptr);
    spin_until([&] { return sizes.first_height > 0; });
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_EQ(sizes.first_width, 1400);
  EXPECT_EQ(sizes.first_height, 900);
}

// Searches the window's direct children only. The pointer is borrowed from the window, and null
// means that there is no menubar among them.
GtkWidget* menubar_of(GtkWindow* window) {
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window)); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER_MENU_BAR(child)) return child;
  }
  return nullptr;
}

// The menubar takes its place from the first frame on but is drawn only once the web
// view's first navigation has been decided, so that its first drawing does not hold up
// the first load.
TEST(GtkApp, MenubarIsDrawnOnceTheFirstNavigationIsDecided) {
  struct Seen {
    bool held_at_start = false, in_layout_at_start = false, drawn_after = false;
    int view_height = 0;
  } seen;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(blank_sized("main"));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    GtkWindow* native = (*window)->impl().window;
    GtkWidget* bar = menubar_of(native);
    if (!bar) return cuspira::Status(cuspira::Error{"the window has no menubar"});
    // GTK keeps these states apart: a widget that is visible takes part in the layout, but while
    // its child-visible flag is off it is not mapped and so not drawn. The bar must begin in
    // exactly that mixture, which is why the next line expects it to be visible.
    seen.held_at_start = !gtk_widget_get_child_visible(bar) && !gtk_widget_get_mapped(bar);
    seen.in_layout_at_start = gtk_widget_get_visible(bar);
    WebKitWebView* view = (*window)->impl().web_view;
    // The load starts once its navigation has been decided.
    struct Started {
      GtkWidget* bar;
      Seen* seen;
      bool started = false;
    } started{bar, &seen};
    const gulong handler = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
          auto* s = static_cast<Started*>(data);
          // Takes the first start only, so that a later load cannot overwrite the sample.
          if (event != WEBKIT_LOAD_STARTED || s->started) return;
          s->started = true;
          // Read inside the signal itself, at the earliest moment when the navigation is known to
          // be decided; reading it after the wait would also accept a bar released much later.
          s->seen->drawn_after = gtk_widget_get_child_visible(s->bar);
        }),
        &started);
    // Waits for the start as well as the end, because a view that has not begun to load is not
    // loading either and would end the wait at once.
    spin_until([&] { return started.started && !webkit_web_view_is_loading(view); });
    // The handler holds a pointer to a local of this hook, so it has to be disconnected before the
    // hook returns.
    g_signal_handler_disconnect(view, handler);
    // Both have to hold: the bar was released when the load started, and it had really been mapped
    // by the time the load was over.
    seen.drawn_after = seen.drawn_after && gtk_widget_get_mapped(bar);
    seen.view_height = gtk_widget_get_height(GTK_WIDGET(view));
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_TRUE(seen.held_at_start);
  EXPECT_TRUE(seen.in_layout_at_start);
  EXPECT_TRUE(seen.drawn_after);
  // The bar's own height is added to the window, not taken from the view, which keeps all of its
  // 900 once the bar is drawn.
  EXPECT_EQ(seen.view_height, 900);
}

// A page served by a custom scheme, answered from a worker thread. It reports the order
// in which init scripts ran and its navigations go through the hook.
constexpr const char* kPage =
    "<!doctype html><html><body><script>"
    "window.webkit.messageHandlers.probe.postMessage((window.order || []).join(','));"
    "</script></body></html>";

// Describes a window whose page reports back what happened to it. The handlers keep references to
// app and to the three output arguments, so all of these have to outlive the window.
WindowDescription probe_window(App& app, std::vector<std::string>& seen_urls,
                               std::vector<std::string>& messages, std::string& page_url) {
  WindowDescription d("main", url("casement-test://app/index.html"));
  // Adds to the list if it exists and creates it otherwise. The component's script assigns a fresh
  // list, so if it ran second it would wipe this entry and the page would report "component" alone
  // instead of "component,program".
  d.init_scripts = {"(window.order = window.order || []).push('program');"};
  d.navigation_hook = [&seen_urls](const NavigationAction& action) {
    // Recorded before the decision is made, so refused addresses appear in the list too. Only the
    // test's own scheme is allowed to load.
    seen_urls.emplace_back(action.url.href());
    return action.url.scheme() == "casement-test";
  };
  d.uri_schemes.emplace_back(
      "casement-test", [&app](cuspira::HttpRequest, std::shared_ptr<UriSchemeResponder> responder) {
        // The lambda's copy of the shared pointer keeps the request open after the handler has
        // returned, until the worker has answered it.
        app.run_on_worker([responder] {
          cuspira::HttpResponse r;
          r.headers = {{"Content-Type", "text/html"}};
          // The length excludes the terminating zero, so the body holds the page's text and
          // nothing after it.
          r.body.assign(kPage, kPage + std::char_traits<char>::length(kPage));
          responder->respond(std::move(r));
        });
      });
  d.message_handlers.emplace_back(
      "probe", [&messages, &page_url](std::string_view message, const std::string& from) {
        messages.emplace_back(message);
        page_url = from;
      });
  return d;
}

// Follows one page all the way: the worker's answer loads it, the init scripts run in order, its
// message arrives together with the sender's address, and then two forbidden navigations reach the
// hook without moving the window off the page.
TEST(GtkApp, SchemePageScriptsMessagesAndNavigationHook) {
  std::vector<std::string> seen_urls, messages;
  std::string page_url, after_block;
  AppBuilder builder;
  builder.register_component("shell",
                             std::make_unique<ScriptComponent>("window.order = ['component'];"));
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(probe_window(app, seen_urls, messages, page_url));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    spin_until([&] { return !messages.empty(); });
    // One navigation in a subframe and one of the main frame, since both kinds have to pass
    // through the hook. Names under .invalid are reserved and never resolve, so no outside server
    // is involved.
    EXPECT_TRUE((*window)->evaluate_script(
        "var f = document.createElement('iframe'); f.src = 'http://frame.invalid/';"
        "document.body.appendChild(f); location.href = 'http://blocked.invalid/x';"));
    // Three addresses are due: the page itself, the frame's and the blocked one.
    spin_until([&] { return seen_urls.size() >= 3; });
    spin_for(std::chrono::milliseconds(500));  // time for a wrongly allowed load to start
    after_block = (*window)->current_url();
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "component,program");
  EXPECT_EQ(page_url, "casement-test://app/index.html");
  // Searched for instead of compared by position, because the order in which the frame and the
  // main frame ask is not what is being tested.
  EXPECT_NE(std::find(seen_urls.begin(), seen_urls.end(), "http://frame.invalid/"),
            seen_urls.end());
  EXPECT_NE(std::find(seen_urls.begin(), seen_urls.end(), "http://blocked.invalid/x"),
            seen_urls.end());
  EXPECT_EQ(after_block, "casement-test://app/index.html");
}

void on_load_failed_flag(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer flag) {
  *static_cast<bool*>(flag) = true;
}

struct ResponderRow {
  const char* name;
  // Takes the responder by value, so a row owns a reference of its own and can let it go without
  // answering.
  void (*answer)(std::shared_ptr<UriSchemeResponder>);
  bool load_fails;
};

void PrintTo(const ResponderRow& row, std::ostream* os) { *os << row.name; }

class SchemeResponder : public testing::TestWithParam<ResponderRow> {};

TEST_P(SchemeResponder, EveryRequestIsAnsweredExactlyOnce) {
  bool failed = false, finished = false;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    WindowDescription d("main", url("casement-test://app/"));
    auto answer = GetParam().answer;
    d.uri_schemes.emplace_back(
        "casement-test",
        [&app, answer](cuspira::HttpRequest, std::shared_ptr<UriSchemeResponder> r) {
          // The answer is given on a worker thread while the load waits on the main one. Once this
          // lambda and its copies are gone, nothing of the test's holds the responder any longer.
          app.run_on_worker([r, answer] { answer(r); });
        });
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    auto* view = (*window)->impl().web_view;
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed_flag), &failed);
    spin_until([&] { return failed || !webkit_web_view_is_loading(view); });
    finished = true;
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_TRUE(finished);
  EXPECT_EQ(failed, GetParam().load_fails);
}

// Labels the text as HTML so that the engine renders it as a page, and copies it without its
// terminating zero.
cuspira::HttpResponse html(const char* text) {
  cuspira::HttpResponse r;
  r.headers = {{"Content-Type", "text/html"}};
  r.body.assign(text, text + std::char_traits<char>::length(text));
  return r;
}

// The second respond() of answered_twice must not turn a good load into a failed one. In
// dropped_without_answer the last reference goes without any call, and the load must then end in
// failure instead of waiting for ever.
INSTANTIATE_TEST_SUITE_P(Answers, SchemeResponder,
                         testing::Values(ResponderRow{"answered",
                                                      [](std::shared_ptr<UriSchemeResponder> r) {
                                                        r->respond(html("<p>ok</p>"));
                                                      },
                                                      false},
                                         ResponderRow{"answered_twice",
                                                      [](std::shared_ptr<UriSchemeResponder> r) {
                                                        r->respond(html("<p>first</p>"));
                                                        r->respond(html("<p>second</p>"));
                                                      },
                                                      false},
                                         ResponderRow{"dropped_without_answer",
                                                      [](std::shared_ptr<UriSchemeResponder>) {},
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GtkApp, WorkersPostToMainAndChildrenAreReaped) {
  bool posted_on_main = false, posted = false;
  std::vector<int> order;
  int child_status = -1;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    app.run_on_worker([&app, &posted_on_main, &posted, &order] {
      // All fifty come from one thread, so a sorted list afterwards shows that posts run in the
      // order they were made. The list is filled only by the posted functions, not by the worker
      // itself.
      for (int i = 0; i < 50; ++i) app.post_to_main([&order, i] { order.push_back(i); });
      app.post_to_main([&] {
        // True only if the thread running this function owns GLib's default main context, which a
        // worker thread would not.
        posted_on_main = g_main_context_is_owner(g_main_context_default());
        posted = true;
      });
    });
    pid_t pid = fork();
    // Leaves through _exit because the child is a copy of the test process and must not run its
    // exit handlers or flush its buffers a second time.
    if (pid == 0) _exit(7);
    app.watch_child(pid, [&](int status) { child_status = status; });
    // -1 serves as "not reported yet"; the status of a child that exited normally is never
    // negative.
    spin_until([&] { return posted && child_status != -1; });
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_TRUE(posted_on_main);
  ASSERT_EQ(order.size(), 50u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // The callback passes on the raw wait status, not the exit code: on Linux an exit with 7 arrives
  // as 7 * 256 = 1792, so it has to be taken apart with these macros.
  ASSERT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 7);
}

// Labels of a rendered menu, sections flattened; submenus as "Label>".
std::vector<std::string> labels(GMenuModel* menu) {
  std::vector<std::string> out;
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    // A section is replaced by its own items, found by recursion, and adds no entry for itself.
    // The link comes as a new reference, which is released below.
    if (GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION)) {
      auto inner = labels(section);
      out.insert(out.end(), inner.begin(), inner.end());
      g_object_unref(section);
      continue;
    }
    // An item without a label still adds an empty string, so the number of entries matches the
    // number of items. The string is a copy that has to be freed; g_free accepts null.
    char* label = nullptr;
    g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    out.emplace_back(label ? label : "");
    g_free(label);
  }
  return out;
}

// Returns a new reference that the caller has to release, or null if the item at that index has no
// submenu.
GMenuModel* submenu_at(GMenuModel* bar, int index) {
  return g_menu_model_get_item_link(bar, index, G_MENU_LINK_SUBMENU);
}

// Copies the shortcuts in the order GTK lists them, then frees the null-terminated array it was
// given. An action without shortcuts gives an empty list.
std::vector<std::string> accels(GtkApplication* app, const char* action) {
  std::vector<std::string> out;
  char** list = gtk_application_get_accels_for_action(app, action);
  for (char** p = list; p && *p; ++p) out.emplace_back(*p);
  g_strfreev(list);
  return out;
}

// Reads the menu model and the shortcut table straight from the GTK application, without opening a
// window, and then ends the run by activating the menu's quit action.
TEST(GtkMenu, DefaultMenuIsTheApplicationMenubar) {
  std::vector<std::vector<std::string>> menus;
  std::map<std::string, std::vector<std::string>> shortcuts;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    GtkApplication* gtk_app = app.impl().gtk_app;
    GMenuModel* bar = gtk_application_get_menubar(gtk_app);
    if (!bar) return cuspira::Status(cuspira::Error{"no menubar"});
    menus.push_back(labels(bar));
    for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) {
      GMenuModel* menu = submenu_at(bar, i);
      menus.push_back(labels(menu));
      g_object_unref(menu);
    }
    for (const char* action : {"app.quit", "app.close-window", "app.minimize", "app.hide",
                               "app.toggle-fullscreen", "app.zoom", "app.about", "app.undo",
                               "app.redo", "app.cut", "app.copy", "app.paste", "app.select-all"}) {
      shortcuts[action] = accels(gtk_app, action);
    }
    // Quit through the menu's own action.
    g_action_group_activate_action(G_ACTION_GROUP(gtk_app), "quit", nullptr);
    return cuspira::ok_status();
  });
  auto result = run_app(std::move(builder));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0);
  using V = std::vector<std::string>;
  // One list for the bar itself plus one for each of its six menus. This has to be an ASSERT,
  // because the lines below index up to 6.
  ASSERT_EQ(menus.size(), 7u);
  EXPECT_EQ(menus[0], (V{"Cuspira", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(menus[1], (V{"About Cuspira", "Hide Cuspira", "Quit Cuspira"}));
  // An underscore in a GTK label marks the letter after it as the mnemonic, so it is part of the
  // expected text.
  EXPECT_EQ(menus[2], (V{"C_lose Window"}));
  EXPECT_EQ(menus[3], (V{"Undo", "Redo", "Cu_t", "_Copy", "_Paste", "Select _All"}));
  EXPECT_EQ(menus[4], (V{"Toggle Full Screen"}));
  EXPECT_EQ(menus[5], (V{"_Minimize", "Zoom", "C_lose Window"}));
  // The Help menu is present in the bar but has no items.
  EXPECT_EQ(menus[6], V{});
  EXPECT_EQ(shortcuts["app.quit"], V{"<Control>q"});
  EXPECT_EQ(shortcuts["app.close-window"], V{"<Control>w"});
  EXPECT_EQ(shortcuts["app.minimize"], V{"<Control>m"});
  EXPECT_EQ(shortcuts["app.hide"], V{"<Control>h"});
  // Both shortcuts trigger the same action, and the comparison fixes their order as well.
  EXPECT_EQ(shortcuts["app.toggle-fullscreen"], (V{"F11", "<Control><Super>f"}));
  EXPECT_EQ(shortcuts["app.zoom"], V{});
  EXPECT_EQ(shortcuts["app.about"], V{});
  // Editing keys must reach the page: the menu shows them but does not take them.
  for (const char* edit :
       {"app.undo", "app.redo", "app.cut", "app.copy", "app.paste", "app.select-all"}) {
    EXPECT_EQ(shortcuts[edit], V{}) << edit;
  }
}

TEST(GtkMenu, CloseWindowItemClosesTheWindowAndEndsTheRun) {
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(blank("main"));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    // The action is sent to the application and names no window, so the window has to be active
    // before it is triggered.
    spin_until([&] { return gtk_window_is_active((*window)->impl().window); });
    g_action_group_activate_action(G_ACTION_GROUP(app.impl().gtk_app), "close-window", nullptr);
    return cuspira::ok_status();
  });
  auto result = run_app(std::move(builder));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0);
}

// A text field that reports every Ctrl key the page sees and its own value.
constexpr const char* kFieldPage =
    "<!doctype html><input id=f value='hello'><script>"
    "var f = document.getElementById('f'); f.focus(); f.select();"
    "document.addEventListener('keydown', function (e) {"
    "  if (!e.ctrlKey || e.key === 'Control' || e.key === 'Shift') return;"
    "  if (window.block) e.preventDefault();"
    "  setTimeout(function () {"
    "    window.webkit.messageHandlers.probe.postMessage(e.key.toLowerCase() + ':' + f.value);"
    "  }, 300);"
    "});"
    "window.webkit.messageHandlers.probe.postMessage('ready');"
    "</script>";

TEST(GtkMenu, EditingShortcutsReachThePageTextField) {
  std::vector<std::string> seen;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    WindowDescription d("main", url("casement-test://app/"));
    d.uri_schemes.emplace_back("casement-test",
                               [](cuspira::HttpRequest, std::shared_ptr<UriSchemeResponder> r) {
                                 r->respond(html(kFieldPage));
                               });
    d.message_handlers.emplace_back(
        "probe", [&](std::string_view m, const std::string&) { seen.emplace_back(m); });
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    GtkWidget* view = GTK_WIDGET((*window)->impl().web_view);
    // Key presses go to whichever window has the focus, so the page must have reported itself and
    // the window must be active before the first one is sent.
    spin_until([&] { return !seen.empty() && gtk_window_is_active((*window)->impl().window); });
    // Sends one key and waits for the page's report on it before the next. The page reports 300 ms
    // after the key press, so the value it sends already includes what the key did to the field.
    auto press = [&](char key, bool shift) {
      const std::size_t before = seen.size();
      testing_x11::press_ctrl(view, key, shift);
      spin_until([&] { return seen.size() > before; });
    };
    // Select all, cut (field empty), paste (text back), undo (empty), redo (text back).
    for (char key : {'a', 'x', 'v', 'z'}) press(key, false);
    // With Shift the key means redo. The page lowers the key's case, so undo and redo both report
    // as z and only the field's value separates them: "z:" after the undo, "z:hello" after the
    // redo.
    press('z', true);
    // A page that handles the key itself keeps it: no undo happens behind its back.
    EXPECT_TRUE((*window)->evaluate_script("window.block = true;"));
    // The page now calls preventDefault on the key. Had an undo happened all the same, the field
    // would be empty and the report "z:"; the last expected entry is "z:hello".
    press('z', false);
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_EQ(seen, (std::vector<std::string>{"ready", "a:hello", "x:", "v:hello", "z:", "z:hello",
                                            "z:hello"}));
}

constexpr const char* kReadyPage =
    "<!doctype html><script>window.webkit.messageHandlers.probe.postMessage('ready');</script>";

// A link across the top of the page and a text field below it.
constexpr const char* kContextMenuPage =
    "<!doctype html><body style='margin:0'>"
    "<a id=link href='casement-test://app/other' style='display:block;height:200px'>link</a>"
    "<textarea id=field style='display:block;width:400px;height:100px'>hello</textarea>"
    "<script>onload = () => window.webkit.messageHandlers.probe.postMessage('ready');</script>";

// What the engine's right-click menu holds once the shell has filtered it: the stock
// actions of its items, in order (separators as NO_ACTION).
void record_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) {
  auto& actions = *static_cast<std::vector<WebKitContextMenuAction>*>(data);
  // The list and its items belong to the menu, so they are only read here and nothing is freed.
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    // Separators get one fixed value, which lets the checks recognise them at the ends of the list
    // or next to each other.
    actions.push_back(webkit_context_menu_item_is_separator(item)
                          ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                          : webkit_context_menu_item_get_stock_action(item));
  }
}

gboolean record_and_hide_menu(WebKitWebView* view, WebKitContextMenu* menu,
                              WebKitHitTestResult* hit, gpointer data) {
  // Recorded before the menu is suppressed, so a list that is no longer empty also tells the
  // waiting test that its click has arrived.
  record_menu(view, menu, hit, data);
  return TRUE;  // the test's menu never shows
}

bool holds(const std::vector<WebKitContextMenuAction>& actions, WebKitContextMenuAction action) {
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

TEST(GtkContextMenu, ALinksMenuOffersOnlyWhatWorksInTheWindow) {
  std::vector<std::string> seen;
  std::vector<WebKitContextMenuAction> on_link, on_field;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    WindowDescription d("main", url("casement-test://app/"));
    // Switched on because the checks below expect the inspect item in both menus.
    d.inspector = true;
    d.uri_schemes.emplace_back("casement-test",
                               [](cuspira::HttpRequest, std::shared_ptr<UriSchemeResponder> r) {
                                 r->respond(html(kContextMenuPage));
                               });
    d.message_handlers.emplace_back(
        "probe", [&](std::string_view m, const std::string&) { seen.emplace_back(m); });
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    GtkWidget* view = GTK_WIDGET((*window)->impl().web_view);
    spin_until([&] { return !seen.empty() && gtk_window_is_active((*window)->impl().window); });
    // Connected after the shell's own handler: sees the menu as the user would.
    g_signal_connect(view, "context-menu", G_CALLBACK(record_and_hide_menu), &on_link);
    // Button 3 is the right mouse button. The link fills the top 200 pixels of the page and the
    // text field the 100 below it, so a click at height 100 meets the link and the later one at
    // 250 meets the field.
    testing_x11::click(view, 20, 100, 3);
    spin_until([&] { return !on_link.empty(); });
    // The first handler has to go before the second click. It returns TRUE, which stops the signal
    // there, so a handler connected after it would never run and on_field would stay empty.
    g_signal_handlers_disconnect_by_data(view, &on_link);
    g_signal_connect(view, "context-menu", G_CALLBACK(record_and_hide_menu), &on_field);
    testing_x11::click(view, 50, 250, 3);
    spin_until([&] { return !on_field.empty(); });
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  ASSERT_FALSE(on_link.empty()) << "no menu on the link";
  EXPECT_TRUE(holds(on_link, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
  EXPECT_TRUE(holds(on_link, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD));
  EXPECT_TRUE(holds(on_link, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  EXPECT_FALSE(holds(on_link, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW));
  EXPECT_FALSE(holds(on_link, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK));
  // No separator at either end or twice in a row.
  EXPECT_NE(on_link.front(), WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
  EXPECT_NE(on_link.back(), WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
  // Starts at 1 because each entry is compared with the one before it.
  for (std::size_t i = 1; i < on_link.size(); ++i) {
    EXPECT_FALSE(on_link[i] == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION &&
                 on_link[i - 1] == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
  }
  ASSERT_FALSE(on_field.empty()) << "no menu in the text field";
  EXPECT_TRUE(holds(on_field, WEBKIT_CONTEXT_MENU_ACTION_PASTE));
  EXPECT_TRUE(holds(on_field, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
  EXPECT_TRUE(holds(on_field, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
}

// A misspelt word in a text field that is checked, and the same in one that is not.
constexpr const char* kSpellingPage =
    "<!doctype html><body style='margin:0'>"
    "<textarea id=checked style='display:block;font:40px sans-serif;width:600px;height:100px'>"
    "Thiss</textarea>"
    "<textarea id=unchecked spellcheck=false "
    "style='display:block;font:40px sans-serif;width:600px;height:100px'>Thiss</textarea>"
    "<script>onload = () => {"
    "  document.getElementById('checked').focus();"
    "  window.webkit.messageHandlers.probe.postMessage('ready');"
    "};</script>";

// Spelling suggestions in the right-click menu, in the language of the locale (the test's
// main sets en_US); none in a field with spellcheck="false".
TEST(GtkContextMenu, AMisspeltWordGetsSuggestionsUnlessTheFieldSaysNo) {
  std::vector<std::string> seen;
  std::vector<WebKitContextMenuAction> on_checked, on_unchecked;
  std::vector<std::string> languages;
  bool enabled = false;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    WindowDescription d("main", url("casement-test://app/"));
    d.uri_schemes.emplace_back("casement-test",
                               [](cuspira::HttpRequest, std::shared_ptr<UriSchemeResponder> r) {
                                 r->respond(html(kSpellingPage));
                               });
    d.message_handlers.emplace_back(
        "probe", [&](std::string_view m, const std::string&) { seen.emplace_back(m); });
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    WebKitWebView* web_view = (*window)->impl().web_view;
    GtkWidget* view = GTK_WIDGET(web_view);
    WebKitWebContext* context = webkit_web_view_get_context(web_view);
    // Spell checking is part of the wait, so that the first click does not come before the engine
    // is ready to mark words.
    spin_until([&] {
      return !seen.empty() && gtk_window_is_active((*window)->impl().window) &&
             webkit_web_context_get_spell_checking_enabled(context);
    });
    enabled = webkit_web_context_get_spell_checking_enabled(context);
    // The engine can return null here instead of an empty list; otherwise the array ends with a
    // null pointer.
    if (const char* const* list = webkit_web_context_get_spell_checking_languages(context)) {
      for (; *list; ++list) languages.emplace_back(*list);
    }
    g_signal_connect(view, "context-menu", G_CALLBACK(record_and_hide_menu), &on_checked);
    // The two fields are stacked, each styled 100 pixels high, so height 50 lies in the checked
    // one and height 150 in the unchecked one.
    testing_x11::click(view, 30, 50, 3);
    spin_until([&] { return !on_checked.empty(); });
    g_signal_handlers_disconnect_by_data(view, &on_checked);
    g_signal_connect(view, "context-menu", G_CALLBACK(record_and_hide_menu), &on_unchecked);
    testing_x11::click(view, 30, 150, 3);
    spin_until([&] { return !on_unchecked.empty(); });
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(languages, (std::vector<std::string>{"en_US"}));
  EXPECT_TRUE(holds(on_checked, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS));
  EXPECT_TRUE(holds(on_checked, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING));
  // Asserted first, because an empty list would satisfy both negative checks below even if no menu
  // had ever come up.
  ASSERT_FALSE(on_unchecked.empty());
  EXPECT_FALSE(holds(on_unchecked, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS));
  EXPECT_FALSE(holds(on_unchecked, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING));
}

// Searches depth first, starting with the widget itself, and returns the first progress bar it
// meets or null. The pointer is borrowed from the widget tree.
GtkWidget* find_progress_bar(GtkWidget* widget) {
  if (GTK_IS_PROGRESS_BAR(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = find_progress_bar(c)) return found;
  }
  return nullptr;
}

// Counts how often the bar became visible, so that a bar which appeared and went again between two
// looks is noticed too.
struct Shown {
  int count = 0;
};

// The signal reports hiding as well as showing; only the changes that leave the bar visible are
// counted.
void on_bar_visible(GtkWidget* bar, GParamSpec*, gpointer data) {
  if (gtk_widget_get_visible(bar)) ++static_cast<Shown*>(data)->count;
}

// The loading indication: none for a load that commits at once; shown within a second of
// a load that takes three, and gone once it has committed.
TEST(GtkLoading, AProgressBarShowsOnlyForASlowLoadAndGoesAtTheCommit) {
  std::vector<std::string> seen;
  Shown shown;
  // These starting values are chosen to fail the checks at the end, so a hook that stops early
  // cannot pass by accident.
  int shown_after_fast = -1;
  bool visible_during_slow = false, visible_after_slow = true;
  double fraction_during_slow = 0.0;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    WindowDescription d("main", url("casement-test://app/fast"));
    // Accepts every address, so the later navigation to the slow page is meant for this same
    // window.
    d.loads_in_window = [](const cuspira::url::Url&) { return true; };
    d.uri_schemes.emplace_back(
        "casement-test", [](cuspira::HttpRequest request, std::shared_ptr<UriSchemeResponder> r) {
          // The address decides the speed: without "slow" in it the page is answered immediately,
          // otherwise after three seconds.
          if (request.uri.find("slow") == std::string::npos) {
            r->respond(html(kReadyPage));
            return;
          }
          // A GLib timeout passes its callback a single plain pointer, so the shared pointer is
          // moved into a heap object. That object keeps the request open while it waits, and the
          // callback deletes it once it has answered.
          auto* later = new std::shared_ptr<UriSchemeResponder>(std::move(r));
          g_timeout_add_once(
              3000,
              [](gpointer data) {
                auto* held = static_cast<std::shared_ptr<UriSchemeResponder>*>(data);
                (*held)->respond(html(kReadyPage));
                delete held;
              },
              later);
        });
    d.message_handlers.emplace_back(
        "probe", [&](std::string_view m, const std::string&) { seen.emplace_back(m); });
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    GtkWidget* bar = find_progress_bar(GTK_WIDGET((*window)->impl().window));
    if (!bar) return cuspira::Status(cuspira::Error{"no progress bar"});
    g_signal_connect(bar, "notify::visible", G_CALLBACK(on_bar_visible), &shown);
    spin_until([&] { return !seen.empty(); });
    // The page has reported itself by now; the extra 700 ms give a bar that was merely scheduled
    // the time to appear and be counted.
    spin_for(std::chrono::milliseconds(700));
    shown_after_fast = shown.count;
    // Emptied so that the wait after the slow load ends on the slow page's message and not on the
    // one already received.
    seen.clear();
    EXPECT_TRUE((*window)->evaluate_script("location.href = 'casement-test://app/slow';"));
    // At 1200 ms the slow answer is still about 1800 ms away, so the bar is looked at in the
    // middle of the load.
    spin_for(std::chrono::milliseconds(1200));
    visible_during_slow = gtk_widget_get_visible(bar);
    fraction_during_slow = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar));
    // The message comes from a script in the new page, which can run only after the load has
    // committed, so the bar has to be hidden by then.
    spin_until([&] { return !seen.empty(); });
    visible_after_slow = gtk_widget_get_visible(bar);
    app.quit();
    return cuspira::ok_status();
  });
  ASSERT_TRUE(run_app(std::move(builder)));
  EXPECT_EQ(shown_after_fast, 0) << "the bar showed for a load that committed at once";
  EXPECT_TRUE(visible_during_slow);
  // Before any data arrives the bar shows the engine's starting estimate, not an empty bar
  // (whose trough the quiet style does not draw).
  EXPECT_GT(fraction_during_slow, 0.0);
  EXPECT_FALSE(visible_after_slow);
}

class EndingShortcut : public testing::TestWithParam<char> {};

TEST_P(EndingShortcut, EndsTheRunWithStatusZero) {
  // Declared outside the hook because the timeout can fire long after the hook has returned and
  // still needs a valid pointer to it.
  struct Guard {
    App* app = nullptr;
    guint source = 0;
    bool fired = false;
  } guard;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(blank("main"));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    spin_until([&] { return gtk_window_is_active((*window)->impl().window); });
    // Sent to the web view, so the test shows that the shortcut works while the page has the focus
    // and does not get lost in it.
    testing_x11::press_ctrl(GTK_WIDGET((*window)->impl().web_view), GetParam());
    // Should the key do nothing, end the run anyway and say so.
    guard.app = &app;
    guard.source = g_timeout_add_seconds(
        8,
        [](gpointer data) -> gboolean {
          auto* g = static_cast<Guard*>(data);
          // Set before quit(), because the run ends with status 0 on this path as well and only
          // the flag shows that the shortcut did nothing.
          g->fired = true;
          g->app->quit();
          return G_SOURCE_REMOVE;
        },
        &guard);
    return cuspira::ok_status();
  });
  auto result = run_app(std::move(builder));
  // A timeout that has fired has already removed itself, and its id must not be removed again. One
  // still pending has to go, because it points at guard, which ends with this test.
  if (!guard.fired && guard.source) g_source_remove(guard.source);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0);
  EXPECT_FALSE(guard.fired) << "Ctrl+" << GetParam() << " did not end the run";
}

// The letters belong to the quit and close-window actions. With a single window open, closing it
// ends the run just as quitting does.
INSTANTIATE_TEST_SUITE_P(QuitAndCloseWindow, EndingShortcut, testing::Values('q', 'w'));

// The second process of the test below: an instance whose setup hook fails, so its
// exit status tells whether the hook ran (it must not: the URL is forwarded).
int run_second_instance(char* url_arg) {
  AppBuilder builder;
  builder.set_setup_hook([](App&) { return cuspira::Status(cuspira::Error{"hook ran"}); });
  auto app = build(std::move(builder));
  // The exit codes separate the outcomes: 2 means that the application could not be built, 3 that
  // the run ended in an error, which includes the hook having run, and otherwise the run's own
  // status is passed on.
  if (!app) return 2;
  char arg0[] = "casement-test";
  char* argv[] = {arg0, url_arg, nullptr};
  auto status = (*app)->run(2, argv);
  return status ? *status : 3;
}

class SecondLaunch : public testing::TestWithParam<std::string> {};

// The first instance stays in its hook while a second process starts with a URL. That process has
// to hand the URL over and exit with 0, and the first has to receive the same text exactly once.
TEST_P(SecondLaunch, ForwardsItsUrlUnchangedAndExitsWithoutSetup) {
  std::vector<std::string> delivered;
  int child_status = -1;
  AppBuilder builder;
  builder.set_setup_hook([&](App& app) {
    // Installed before the second process starts, so the handler is in place whenever the URL
    // arrives.
    app.set_open_urls_handler([&](const std::vector<std::string>& urls) {
      delivered.insert(delivered.end(), urls.begin(), urls.end());
    });
    // A copy, because the argument vector needs writable characters and the test parameter is
    // const.
    std::string url_arg = GetParam();
    // Starts this same test program again; main() recognises the flag and runs the second instance
    // instead of the tests.
    char exe[] = "/proc/self/exe", flag[] = "--second-instance";
    char* argv[] = {exe, flag, url_arg.data(), nullptr};
    GPid pid = 0;
    // The flag keeps GLib from reaping the child itself, which would leave watch_child() without
    // an exit status to report.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       nullptr)) {
      return cuspira::Status(cuspira::Error{"cannot start the second instance"});
    }
    app.watch_child(pid, [&](int status) { child_status = status; });
    // Waits for both events, since the child's exit and the delivery of its URL may come in either
    // order.
    spin_until([&] { return child_status != -1 && !delivered.empty(); });
    app.quit();
    return cuspira::ok_status();
  });
  auto result = run_app(std::move(builder));
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0);
  EXPECT_EQ(delivered, (std::vector<std::string>{GetParam()}));
}

// Forms that parsing and writing out again could change: an address without slashes, one with an
// empty host, and one with an escaped space and a fragment. Comparing the text exactly would
// reveal it.
INSTANTIATE_TEST_SUITE_P(Urls, SecondLaunch,
                         testing::Values("cuspira://auth/callback?code=1", "cuspira:signin?x=1",
                                         "cuspira:///only/path", "cuspira://auth/?q=a%20b#frag"));

}  // namespace
}  // namespace casement

int main(int argc, char** argv) {
  // Comes before GoogleTest is started, so the second process acts as an application only and runs
  // no tests. It inherits the folders and the language that its parent has set below.
  if (argc == 3 && std::string(argv[1]) == "--second-instance") {
    return casement::run_second_instance(argv[2]);
  }
  // Website data goes to a throw-away folder, never the user's own.
  char dir[] = "/tmp/casement-test-XXXXXX";
  // Replaces the X characters in place with a unique ending, so dir has to be a writable array and
  // not a string literal.
  if (mkdtemp(dir)) {
    // The final 1 replaces a value inherited from the user's session.
    setenv("XDG_DATA_HOME", (std::string(dir) + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(dir) + "/cache").c_str(), 1);
  }
  // Spell checking follows the locale's languages; the tests check spelling in US English
  // (its dictionary is among the test dependencies).
  setenv("LANGUAGE", "en_US", 1);
  // The environment is complete at this point, before any test builds an application that might
  // read it.
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
