// The question a window asks before the desktop opens an address of an unusual scheme
// (Window::ask_to_launch): a small modal dialog over the window naming the scheme, the
// address and the application the desktop would use, with Cancel focused.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "common/main_thread.h"
#include "config/app_config.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/launch_question.h"

namespace casement {
namespace {

namespace text = launch_question;

// One open question. Owned by its dialog (freed when the dialog goes); the window's
// `launch_dialog` points at the dialog while it is open.
struct Question {
  Window::Impl* window = nullptr;  // cleared when the window goes first
  GtkWindow* dialog = nullptr;
  std::function<void(bool)> answer;
  bool answered = false;

  void give(bool yes) {
    if (answered) return;
    answered = true;
    if (window && window->launch_dialog == dialog) window->launch_dialog = nullptr;
    auto callback = std::move(answer);
    gtk::guarded([&] {
      if (callback) callback(yes);
    });
  }
};

// The name of the application the desktop opens `scheme` addresses with, or nothing.
std::string handler_name(std::string_view scheme) {
  GAppInfo* info = g_app_info_get_default_for_uri_scheme(std::string(scheme).c_str());
  if (!info) return {};
  const char* name = g_app_info_get_display_name(info);
  std::string out = name ? name : "";
  g_object_unref(info);
  return out;
}

GtkWidget* left_label(const std::string& text, bool selectable) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), selectable);
  return label;
}

void on_open(GtkButton*, gpointer data) {
  auto* question = static_cast<Question*>(data);
  question->give(true);
  gtk_window_destroy(question->dialog);
}

void on_cancel(GtkButton*, gpointer data) {
  auto* question = static_cast<Question*>(data);
  question->give(false);
  gtk_window_destroy(question->dialog);
}

// Closing the dialog (Escape, the window manager, the parent window going) is Cancel.
void on_dialog_destroy(GtkWidget*, gpointer data) { static_cast<Question*>(data)->give(false); }

void free_question(gpointer data) { delete static_cast<Question*>(data); }

gboolean on_escape(GtkWidget* widget, GVariant*, gpointer) {
  gtk_window_close(GTK_WINDOW(widget));
  return TRUE;
}

}  // namespace

void Window::ask_to_launch(std::string_view scheme, std::string_view address,
                           std::function<void(bool)> answer) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (!impl_->window || impl_->launch_dialog) {
    gtk::guarded([&] {
      if (answer) answer(false);
    });
    return;
  }
  GtkWidget* dialog = gtk_window_new();
  auto* question = new Question{impl_.get(), GTK_WINDOW(dialog), std::move(answer)};
  g_object_set_data_full(G_OBJECT(dialog), "casement-launch-question", question, free_question);
  impl_->launch_dialog = GTK_WINDOW(dialog);

  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, std::string(text::kTitle).c_str());
  gtk_window_set_transient_for(window, impl_->window);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_resizable(window, FALSE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  const std::string& product = impl_->app->impl().config.product_name();
  GtkWidget* heading = left_label(text::heading(scheme, product), false);
  gtk_widget_add_css_class(heading, "title-4");
  gtk_box_append(GTK_BOX(box), heading);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  const std::string handler = handler_name(scheme);
  gtk_grid_attach(GTK_GRID(grid), left_label(std::string(text::kAddressLabel), false), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), left_label(text::shown_address(address), true), 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), left_label(std::string(text::kHandlerLabel), false), 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid),
                  left_label(handler.empty() ? std::string(text::kNoHandler) : handler, true), 1, 1,
                  1, 1);
  gtk_box_append(GTK_BOX(box), grid);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* cancel = gtk_button_new_with_mnemonic(std::string(text::kCancel).c_str());
  GtkWidget* open = gtk_button_new_with_mnemonic(std::string(text::kOpen).c_str());
  gtk_box_append(GTK_BOX(buttons), cancel);
  gtk_box_append(GTK_BOX(buttons), open);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(window, box);

  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), question);
  g_signal_connect(open, "clicked", G_CALLBACK(on_open), question);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), question);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_callback_action_new(on_escape, nullptr, nullptr)));
  gtk_widget_add_controller(dialog, keys);

  // Enter presses the focused button: Cancel, unless the user moves on to Open.
  gtk_window_set_default_widget(window, cancel);
  gtk_window_set_focus(window, cancel);
  gtk_window_present(window);
}

namespace gtk {

void forget_launch_dialog(Window::Impl& window) {
  if (!window.launch_dialog) return;
  auto* question = static_cast<Question*>(
      g_object_get_data(G_OBJECT(window.launch_dialog), "casement-launch-question"));
  if (question) question->window = nullptr;
  window.launch_dialog = nullptr;
}

}  // namespace gtk
}  // namespace casement
