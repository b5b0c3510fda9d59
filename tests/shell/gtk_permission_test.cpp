// Permission requests in the real web view (run inside casement_gtk_tests, under a virtual
// X server and a private D-Bus session): pages served over HTTP from a server in this
// process on loopback, the engine's mock capture devices, and the real question dialog.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/permission_policy.h"
#include "tests/support/main_loop.h"

namespace casement {
namespace {

using cuspira::testing::spin_until;

// Every page tells its notification permission when it loads; `ask` runs a request and
// posts "<name>:<result>".
constexpr const char* kPage = R"(<!doctype html><body><script>
const post = (m) => window.webkit.messageHandlers.probe.postMessage(m);
window.ask = (name, run) => run().then((v) => post(name + ':' + v),
                                       (e) => post(name + ':' + e.name));
window.media = (c) => navigator.mediaDevices.getUserMedia(c).then((s) => {
  s.getTracks().forEach((t) => t.stop()); return 'granted'; });
post('loaded:' + location.host + ':' + Notification.permission);
if (location.search == '?frame') {
  ask('frame-notify', () => Notification.requestPermission())
      .then(() => ask('frame-camera', () => media({video: true})));
}
</script>)";

// Gives the same page for every path, query and host, so the `?frame` behaviour is chosen in the
// page from its own address. SOUP_MEMORY_STATIC makes libsoup use kPage in place, neither copying
// nor freeing it, which holds because a string literal lives as long as the process.
void serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kPage,
                                   std::char_traits<char>::length(kPage));
}

// The open permission question, or nullptr.
GtkWindow* question() {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    const char* title = gtk_window_get_title(w);
    // A window may have no title, so null is ruled out before the text is compared. A hidden
    // window with the right title does not count as an open question.
    if (title && permissions::kTitle == title && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
  }
  g_list_free(all);
  return found;
}

// Walks depth first, each widget before its children and siblings in order. The texts gathered
// from it keep that order, which the indexes into `asked` at the end of the test depend on.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    collect(c, out);
  }
}

GtkWidget* button(GtkWindow* dialog, std::string_view label) {
  std::vector<GtkWidget*> all;
  collect(GTK_WIDGET(dialog), all);
  for (GtkWidget* w : all) {
    if (!GTK_IS_BUTTON(w)) continue;
    const char* text = gtk_button_get_label(GTK_BUTTON(w));
    if (text && label == text) return w;
  }
  return nullptr;
}

std::vector<std::string> label_texts(GtkWindow* dialog) {
  std::vector<GtkWidget*> all;
  collect(GTK_WIDGET(dialog), all);
  std::vector<std::string> texts;
  for (GtkWidget* w : all) {
    // Labels directly inside a button are left out, so button captions do not mix with the
    // question's own texts.
    if (GTK_IS_LABEL(w) && !GTK_IS_BUTTON(gtk_widget_get_parent(w))) {
      texts.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    }
  }
  return texts;
}

TEST(GtkPermissions, OnlyTheWebAppGainsAndDevicesAreAskedFirst) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system pick a free port, so the real one has to be read back from the server's
  // URIs before any page address can be built.
  ASSERT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
  GSList* uris = soup_server_get_uris(server);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  const std::string p = std::to_string(port);
  // Three host names on one port reach the same server but are three origins to the engine, which
  // is what the permission decisions turn on.
  const std::string app_host = "app.localhost:" + p;
  const std::string idp_host = "idp.localhost:" + p;
  const std::string other_host = "other.localhost:" + p;

  std::vector<std::string> seen;
  std::vector<std::string> asked;  // the questions' texts, in order
  bool deny_focused = true;
  // Takes the first message that starts with `prefix` out of `seen` and returns the rest:
  // "camera:granted" with prefix "camera:" gives "granted". If none comes in time the result is
  // empty, which matches no expected value and so fails the final comparison.
  auto wait_for = [&](const std::string& prefix) -> std::string {
    std::string found;
    spin_until([&] {
      for (auto it = seen.begin(); it != seen.end(); ++it) {
        if (it->rfind(prefix, 0) != 0) continue;
        found = it->substr(prefix.size());
        // Without the removal, the second camera request would be satisfied by the first one's
        // message. The erase invalidates the iterator, so the search ends here.
        seen.erase(it);
        return true;
      }
      return false;
    });
    return found;
  };
  // Answers the question that shows (or gives up after ten seconds).
  auto answer = [&](std::string_view choice) {
    GtkWindow* dialog = nullptr;
    spin_until([&] { return (dialog = question()) != nullptr; });
    if (!dialog) return;
    for (const std::string& t : label_texts(dialog)) asked.push_back(t);
    GtkWidget* focus = gtk_window_get_focus(dialog);
    deny_focused = deny_focused && focus && GTK_IS_BUTTON(focus) &&
                   permissions::kDeny == gtk_button_get_label(GTK_BUTTON(focus));
    g_signal_emit_by_name(button(dialog, choice), "clicked");
  };

  std::map<std::string, std::string> results;
  AppBuilder builder;
  // The whole scenario runs inside the hook, with spin_until turning the main loop while the hook
  // waits. The lambdas capture the test's locals by reference, so those have to outlive run().
  builder.set_setup_hook([&](App& app) {
    WindowDescription d("main", *cuspira::url::parse("http://" + app_host + "/"));
    d.loads_in_window = [&](const cuspira::url::Url& u) {
      return u.host() == app_host || u.host() == idp_host;
    };
    d.message_handlers.emplace_back(
        "probe", [&](std::string_view m, const std::string&) { seen.emplace_back(m); });
    auto window = app.create_window(std::move(d));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    WebKitWebView* view = (*window)->impl().web_view;
    // Has to be on before the first media request; with real devices the results would depend on
    // the machine.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    // For the camera this evaluates `ask('camera', () => media({video: true}));`. The check covers
    // only the start of the script; the outcome arrives later as a message for wait_for to
    // collect.
    auto run = [&](const std::string& name, const std::string& call) {
      EXPECT_TRUE((*window)->evaluate_script("ask('" + name + "', () => " + call + ");"));
    };

    // The page defines `ask` before it posts this message, so the scripts below can rely on it.
    results["app loaded"] = wait_for("loaded:" + app_host + ":");
    run("camera", "media({video: true})");
    answer(permissions::kAllow);
    results["app camera, Allow"] = wait_for("camera:");
    run("microphone", "media({audio: true})");
    answer(permissions::kDeny);
    results["app microphone, Deny"] = wait_for("microphone:");
    // The answers hold for the run: no second question.
    run("camera", "media({video: true})");
    // No answer() is called here: a second question would stay open and leave this result empty.
    results["app camera again"] = wait_for("camera:");
    run("microphone", "media({audio: true})");
    results["app microphone again"] = wait_for("microphone:");
    run("notify", "Notification.requestPermission()");
    results["app notifications"] = wait_for("notify:");
    // A frame of another origin in the web app's page asks too: refused, never asked.
    EXPECT_TRUE(
        (*window)->evaluate_script("const f = document.createElement('iframe'); f.src = 'http://" +
                                   other_host + "/?frame'; document.body.append(f);"));
    results["frame notifications"] = wait_for("frame-notify:");
    results["frame camera"] = wait_for("frame-camera:");

    // No question is answered for either host, so each refusal has to come without the user.
    for (const std::string& host : {idp_host, other_host}) {
      EXPECT_TRUE((*window)->evaluate_script("location.href = 'http://" + host + "/';"));
      results[host + " loaded"] = wait_for("loaded:" + host + ":");
      run("camera", "media({video: true})");
      results[host + " camera"] = wait_for("camera:");
      run("notify", "Notification.requestPermission()");
      results[host + " notifications"] = wait_for("notify:");
    }
    results["question open at the end"] = question() ? "yes" : "no";
    app.quit();
    return cuspira::ok_status();
  });
  auto config = cuspira::config::build_config();
  ASSERT_TRUE(config);
  auto app = std::move(builder).build(std::move(*config));
  ASSERT_TRUE(app);
  char arg0[] = "casement-test";
  char* argv[] = {arg0, nullptr};
  ASSERT_TRUE((*app)->run(1, argv));
  g_object_unref(server);

  const std::map<std::string, std::string> expected = {
      {"app loaded", "granted"},
      {"app camera, Allow", "granted"},
      {"app microphone, Deny", "NotAllowedError"},
      {"app camera again", "granted"},
      {"app microphone again", "NotAllowedError"},
      {"app notifications", "granted"},
      {"frame notifications", "denied"},
      {"frame camera", "NotAllowedError"},
      {idp_host + " loaded", "default"},
      {idp_host + " camera", "NotAllowedError"},
      {idp_host + " notifications", "denied"},
      {other_host + " loaded", "default"},
      {other_host + " camera", "NotAllowedError"},
      {other_host + " notifications", "denied"},
      {"question open at the end", "no"},
  };
  EXPECT_EQ(results, expected);
  // Two questions, each naming the host and the device, with Deny focused.
  ASSERT_GE(asked.size(), 4u);
  // Each question is expected to add two texts, so the camera's start at 0 and the microphone's at
  // 2.
  EXPECT_EQ(asked[0], app_host + " wants to use your camera.");
  EXPECT_EQ(asked[2], app_host + " wants to use your microphone.");
  // The flag starts true and would stay so if no question had shown; the size check above is what
  // gives it meaning.
  EXPECT_TRUE(deny_focused);
}

}  // namespace
}  // namespace casement
