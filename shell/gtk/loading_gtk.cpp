// The loading indication (shell/loading_policy.h): a thin progress bar over the top of the
// web view, shown when a main-frame load of an address that loads in the window has not
// committed after a moment, driven by the engine's load progress, gone at the commit or at
// a failure. Nothing the page sees changes.
#include <string>
#include <utility>

#include "shell/gtk/gtk_internal.h"
#include "shell/loading_policy.h"

namespace casement {
namespace {

struct Loading {
  GtkWidget* bar = nullptr;  // owned by the overlay
  guint timer = 0;
  recovery::LoadsInWindow loads_in_window;
};

void stop(Loading& loading) {
  if (loading.timer) g_source_remove(std::exchange(loading.timer, 0));
  gtk_widget_set_visible(loading.bar, FALSE);
}

gboolean on_show(gpointer data) {
  auto& loading = *static_cast<Loading*>(data);
  loading.timer = 0;
  gtk_widget_set_visible(loading.bar, TRUE);
  return G_SOURCE_REMOVE;
}

void on_progress(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& loading = *static_cast<Loading*>(data);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(loading.bar),
                                webkit_web_view_get_estimated_load_progress(view));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& loading = *static_cast<Loading*>(data);
  if (event != WEBKIT_LOAD_STARTED) {
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) stop(loading);
    return;
  }
  stop(loading);
  const char* uri = webkit_web_view_get_uri(view);
  auto url = cuspira::url::parse(uri ? uri : "");
  bool ours = false;
  gtk::guarded([&] { ours = url && loading.loads_in_window && loading.loads_in_window(*url); });
  if (!ours) return;
  // The engine's estimate starts above zero as the load starts (and its change may come
  // before this signal); the bar starts from it, so something shows before any data
  // arrives.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(loading.bar),
                                webkit_web_view_get_estimated_load_progress(view));
  loading.timer = g_timeout_add(static_cast<guint>(loading::kShowAfter.count()), on_show, &loading);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
  stop(*static_cast<Loading*>(data));
  return FALSE;
}

// The quiet style draws the progress without a border but keeps the border's negative
// margins, which leave the progress node a negative width at the start (and the toolkit
// warns on every slow load); the bar's progress has no margins.
constexpr const char* kBarStyle = "progressbar.casement-loading > trough > progress { margin: 0; }";

void add_bar_style(GtkWidget* bar) {
  static GtkCssProvider* provider = nullptr;  // one for the program, on the default display
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kBarStyle, -1);
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(bar),
                                               GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_widget_add_css_class(bar, "casement-loading");
}

void free_loading(gpointer data) {
  auto* loading = static_cast<Loading*>(data);
  if (loading->timer) g_source_remove(loading->timer);
  g_object_unref(loading->bar);
  delete loading;
}

}  // namespace

namespace gtk {

GtkWidget* install_loading(WebKitWebView* view, const WindowDescription& description) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view));
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_widget_add_css_class(bar, "osd");
  add_bar_style(bar);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_hexpand(bar, TRUE);
  gtk_widget_set_can_target(bar, FALSE);
  gtk_widget_set_can_focus(bar, FALSE);
  gtk_widget_set_visible(bar, FALSE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 std::string(loading::kAccessibleName).c_str(), -1);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
  gtk_overlay_set_measure_overlay(GTK_OVERLAY(overlay), bar, FALSE);
  // The state lives as long as the web view whose signals it takes; it keeps the bar.
  auto* loading = new Loading{GTK_WIDGET(g_object_ref(bar)), 0, description.loads_in_window};
  g_object_set_data_full(G_OBJECT(view), "casement-loading", loading, free_loading);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), loading);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), loading);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(on_progress), loading);
  return overlay;
}

}  // namespace gtk
}  // namespace casement
