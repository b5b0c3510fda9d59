// Light or dark (shell/appearance_policy.h): the desktop's preference, read from the
// Settings portal at start and followed while the program runs, is set as the toolkit's
// prefer-dark setting, which the menubar, the dialogs and the pages' prefers-color-scheme
// (the problem page's too) follow; every web view's background before its first paint
// matches. Without a portal, or when it states no preference, the toolkit's own setting
// stays.
#include <cstdint>

#include "common/main_thread.h"
#include "shell/appearance_policy.h"
#include "shell/gtk/gtk_internal.h"

namespace casement {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Carried by the portal calls: the application, while it lives.
struct Call {
  std::weak_ptr<int> alive;
  App::Impl* app;
};

bool is_dark(const App::Impl& app) { return appearance::dark(app.color_scheme, app.toolkit_dark); }

void set_background(WebKitWebView* view, bool dark) {
  const appearance::Rgb c = appearance::background(dark);
  GdkRGBA rgba{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 1.0f};
  webkit_web_view_set_background_color(view, &rgba);
}

void apply(App::Impl& app) {
  const bool dark = is_dark(app);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  for (auto& [label, window] : app.windows) {
    if (window->impl().web_view) set_background(window->impl().web_view, dark);
  }
}

// The color-scheme value inside a portal answer: a "u", possibly wrapped in variants (ReadOne
// gives one wrapping, the older Read two).
std::optional<std::uint32_t> scheme_value(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> out;
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  if (v) g_variant_unref(v);
  return out;
}

void take(App::Impl& app, GVariant* value) {
  const auto scheme = scheme_value(value);
  if (!scheme) return;
  app.color_scheme = appearance::from_portal(*scheme);
  apply(app);
}

void on_read(GObject* bus, GAsyncResult* result, gpointer data);

void read(App::Impl& app, const char* method) {
  g_dbus_connection_call(app.appearance_bus, kPortalName, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_read, new Call{app.alive, &app});
}

void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (call->alive.expired()) {
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    return;
  }
  App::Impl& app = *call->app;
  if (!reply) {
    // A portal older than ReadOne: ask Read once. No portal at all: the toolkit's own
    // setting stays.
    const bool no_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_clear_error(&error);
    if (no_method && !std::exchange(app.appearance_read_fallback, true)) read(app, "Read");
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  gtk::guarded([&] { take(app, value); });
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
  auto& app = *static_cast<App::Impl*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey) {
    gtk::guarded([&] { take(app, value); });
  }
  g_variant_unref(value);
}

}  // namespace

namespace gtk {

void follow_desktop_appearance(App::Impl& app) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gboolean own = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
    app.toolkit_dark = own != FALSE;
  }
  // The application's own session bus connection; none (no bus): nothing to follow.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.gtk_app));
  if (!bus) return;
  app.appearance_bus = G_DBUS_CONNECTION(g_object_ref(bus));
  app.appearance_signal = g_dbus_connection_signal_subscribe(
      app.appearance_bus, kPortalName, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, &app, nullptr);
  read(app, "ReadOne");
}

void stop_following_appearance(App::Impl& app) {
  if (app.appearance_bus && app.appearance_signal) {
    g_dbus_connection_signal_unsubscribe(app.appearance_bus, app.appearance_signal);
  }
  app.appearance_signal = 0;
  g_clear_object(&app.appearance_bus);
}

void apply_appearance(const App::Impl& app, WebKitWebView* view) {
  set_background(view, is_dark(app));
}

}  // namespace gtk
}  // namespace casement
