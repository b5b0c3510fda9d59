// Permission requests of a window's pages and the notifications they show. The decision
// is shell/permission_policy.h's; this file names the engine's request, finds the
// requesting document, asks the question (Window::ask_permission) and answers the engine.
#include <set>
#include <string>
#include <utility>

#include "common/main_thread.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/permission_policy.h"

namespace casement {
namespace {

using permissions::Answer;
using permissions::Kind;
using permissions::Requester;

Kind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return Kind::kNotifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return Kind::kLocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return Kind::kScreenCapture;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return Kind::kCameraAndMicrophone;
    if (video) return Kind::kCamera;
    if (audio) return Kind::kMicrophone;
  }
  return Kind::kOther;
}

void answer_engine(WebKitPermissionRequest* request, bool allow) {
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// The requesting document. The engine's permission requests do not name the frame that
// asked. It lets a frame ask for the camera, the microphone, the screen or the location
// only when the frame has the top-level document's origin or that document delegated the
// feature to it (its permissions policy), so for those the requester is the top-level
// document last committed, by the origin of its address (never by what the web view shows
// while a load is under way). The engine refuses notifications to a frame of another
// origin than the top-level document's itself, without asking. The web app's own origin is
// allowed notifications from the start (install_permissions); the engine still passes its
// requests on, and they are granted here.
struct Asker {
  Requester requester = Requester::kOther;
  std::string origin;
  std::string host;
};

Asker asker_of(const Window::Impl& window) {
  Asker asker;
  auto url = cuspira::url::parse(window.committed_uri);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return asker;
  asker.origin = url->origin();
  asker.host = url->host();
  bool loads = false;
  gtk::guarded([&] { loads = window.loads_in_window && window.loads_in_window(*url); });
  asker.requester = permissions::requester_of(asker.origin, window.home_origin, loads);
  return asker;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto& window = *static_cast<Window::Impl*>(data);
  const Kind kind = kind_of(request);
  const Asker asker = asker_of(window);
  switch (permissions::decide(kind, asker.requester)) {
    case Answer::kGrant:
      answer_engine(request, true);
      return TRUE;
    case Answer::kDeny:
      answer_engine(request, false);
      return TRUE;
    case Answer::kAsk:
      break;
  }
  // An answer holds for this run: the same origin is not asked about the same thing again.
  App& app = *window.app;
  std::string key = asker.origin + " " + std::to_string(static_cast<int>(kind));
  auto& answers = app.impl().permission_answers;
  if (auto it = answers.find(key); it != answers.end()) {
    answer_engine(request, it->second);
    return TRUE;
  }
  std::shared_ptr<Window> handle = app.window(window.label);
  if (!handle) {
    answer_engine(request, false);
    return TRUE;
  }
  g_object_ref(request);
  handle->ask_permission(asker.host, kind,
                         [&app, label = window.label, request, commits = window.commits,
                          key = std::move(key)](bool yes) {
                           // Only for the document that asked: a new top-level document since then
                           // gets no.
                           std::shared_ptr<Window> now = app.window(label);
                           const bool same =
                               now && now->is_open() && now->impl().commits == commits;
                           answer_engine(request, yes && same);
                           if (same) app.impl().permission_answers[key] = yes;
                           g_object_unref(request);
                         });
  return TRUE;
}

// Clicking a notification of a window's page brings that window to the front.
void on_notification_clicked(WebKitNotification*, gpointer view) {
  Window::Impl* window = gtk::window_of(WEBKIT_WEB_VIEW(view));
  if (!window) return;
  if (auto handle = window->app->window(window->label)) (void)handle->focus();
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  g_signal_connect_object(notification, "clicked", G_CALLBACK(on_notification_clicked), view,
                          GConnectFlags{});
  return FALSE;  // the engine shows it on the desktop's notification service
}

// The origins whose notifications the engine allows without a request: the origin of
// each window's own web address (the web app's). The engine's web context lives as long as
// the process, so the list does too. Main thread only.
std::set<std::string, std::less<>>& notification_origins() {
  static std::set<std::string, std::less<>> origins;
  return origins;
}

GList* allowed_origins() {
  GList* list = nullptr;
  for (const std::string& origin : notification_origins()) {
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return list;
}

void free_origins(GList* list) {
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer) {
  GList* allowed = allowed_origins();
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  free_origins(allowed);
}

}  // namespace

namespace gtk {

void install_permissions(Window::Impl& window, const WindowDescription& description) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  window.loads_in_window = description.loads_in_window;
  WebKitWebView* view = window.web_view;
  const auto scheme = description.url.scheme();
  if ((scheme == "http" || scheme == "https") &&
      notification_origins().insert(description.url.origin()).second) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    static bool connected = false;  // main thread only
    if (!std::exchange(connected, true)) {
      g_signal_connect(context, "initialize-notification-permissions",
                       G_CALLBACK(on_initialize_notification_permissions), nullptr);
    }
    // Web processes that already run are told now; the engine asks for each new one.
    on_initialize_notification_permissions(context, nullptr);
  }
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), &window);
}

}  // namespace gtk
}  // namespace casement
