// A window's notice bar on GTK 4: one sentence above the web view and a button that
// closes the bar. The web view moves down by the bar's height and keeps working; nothing
// waits for the user. The bar is made the first time a notice is shown.
#include <string>

#include "common/main_thread.h"
#include "shell/gtk/gtk_internal.h"

namespace casement {
namespace {

// The notice's label, kept on the native window.
constexpr const char* kNoticeLabelKey = "casement-notice-label";

void on_close_clicked(GtkButton*, gpointer bar) { gtk_widget_set_visible(GTK_WIDGET(bar), FALSE); }

GtkWidget* make_bar(GtkWidget** label_out) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(bar, "toolbar");
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic");
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_hexpand(label, TRUE);
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_accessible_update_property(GTK_ACCESSIBLE(close), GTK_ACCESSIBLE_PROPERTY_LABEL, "Close", -1);
  gtk_widget_add_css_class(close, "flat");
  gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), bar);
  gtk_box_append(GTK_BOX(bar), icon);
  gtk_box_append(GTK_BOX(bar), label);
  gtk_box_append(GTK_BOX(bar), close);
  *label_out = label;
  return bar;
}

// Puts a new notice bar above the web view, wherever the view sits (the window's child,
// or a box below a page's menubar); the bar's label, or null when the view sits where
// nothing can go above it.
GtkWidget* add_bar(GtkWindow* window, GtkWidget* view) {
  // The web view sits in the overlay that carries the loading indication; they move
  // together.
  if (GtkWidget* holder = gtk_widget_get_parent(view); GTK_IS_OVERLAY(holder)) view = holder;
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (parent != GTK_WIDGET(window) && !GTK_IS_BOX(parent)) return nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* bar = make_bar(&label);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_vexpand(column, TRUE);
  g_object_ref(view);
  if (parent == GTK_WIDGET(window)) {
    gtk_window_set_child(window, nullptr);
    gtk_window_set_child(window, column);
  } else {
    GtkWidget* before = gtk_widget_get_prev_sibling(view);
    gtk_box_remove(GTK_BOX(parent), view);
    gtk_box_insert_child_after(GTK_BOX(parent), column, before);
  }
  gtk_box_append(GTK_BOX(column), bar);
  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_widget_set_vexpand(view, TRUE);
  gtk_box_append(GTK_BOX(column), view);
  g_object_unref(view);
  return label;
}

}  // namespace

cuspira::Status Window::show_notice(std::string_view text) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (!impl_->window || !impl_->web_view) return gtk::window_closed();
  auto* label =
      static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(impl_->window), kNoticeLabelKey));
  if (!label) {
    label = add_bar(impl_->window, GTK_WIDGET(impl_->web_view));
    if (!label) return cuspira::Error{"the window has no place for a notice"};
    g_object_set_data(G_OBJECT(impl_->window), kNoticeLabelKey, label);
  }
  gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());
  gtk_widget_set_visible(gtk_widget_get_parent(label), TRUE);
  return cuspira::ok_status();
}

}  // namespace casement
