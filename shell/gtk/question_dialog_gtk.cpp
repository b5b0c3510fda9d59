// The questions a window asks the user: before the desktop opens an address of an unusual
// scheme (Window::ask_to_launch: the scheme, the address and the application the desktop
// would use) and before the web app uses a device (Window::ask_permission: the host and the
// device). Each is a small modal dialog over the window whose refusing button has the focus;
// a window asks one question at a time.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/main_thread.h"
#include "config/app_config.h"
#include "shell/gtk/gtk_internal.h"
#include "shell/launch_question.h"
#include "shell/permission_policy.h"

namespace casement {
namespace {

namespace text = launch_question;

// One open question. Owned by its dialog (freed when the dialog goes); the window's
// `question_dialog` points at the dialog while it is open.
struct Question {
  Window::Impl* window = nullptr;  // cleared when the window goes first
  GtkWindow* dialog = nullptr;
  std::function<void(bool)> answer;
  bool answered = false;

  void give(bool yes) {
    if (answered) return;
    answered = true;
    if (window && window->question_dialog == dialog) window->question_dialog = nullptr;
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

void on_yes(GtkButton*, gpointer data) {
  auto* question = static_cast<Question*>(data);
  question->give(true);
  gtk_window_destroy(question->dialog);
}

void on_no(GtkButton*, gpointer data) {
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

// What a question shows: a heading, label/value rows (values selectable), an optional
// plain line, and the refusing and the accepting button's labels (with mnemonics).
struct Layout {
  std::string title;
  std::string heading;
  std::vector<std::pair<std::string, std::string>> rows;
  std::string detail;
  std::string no;
  std::string yes;
};

// Shows the question over `impl`'s window; `answer` as Window::ask_to_launch describes.
void ask(Window::Impl& impl, const Layout& layout, std::function<void(bool)> answer) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (!impl.window || impl.question_dialog) {
    gtk::guarded([&] {
      if (answer) answer(false);
    });
    return;
  }
  GtkWidget* dialog = gtk_window_new();
  auto* question = new Question{&impl, GTK_WINDOW(dialog), std::move(answer)};
  g_object_set_data_full(G_OBJECT(dialog), "casement-question", question, free_question);
  impl.question_dialog = GTK_WINDOW(dialog);

  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, layout.title.c_str());
  gtk_window_set_transient_for(window, impl.window);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_resizable(window, FALSE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  GtkWidget* heading = left_label(layout.heading, false);
  gtk_widget_add_css_class(heading, "title-4");
  gtk_box_append(GTK_BOX(box), heading);

  if (!layout.rows.empty()) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    int row = 0;
    for (const auto& [label, value] : layout.rows) {
      gtk_grid_attach(GTK_GRID(grid), left_label(label, false), 0, row, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), left_label(value, true), 1, row, 1, 1);
      ++row;
    }
    gtk_box_append(GTK_BOX(box), grid);
  }
  if (!layout.detail.empty()) gtk_box_append(GTK_BOX(box), left_label(layout.detail, false));

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* no = gtk_button_new_with_mnemonic(layout.no.c_str());
  GtkWidget* yes = gtk_button_new_with_mnemonic(layout.yes.c_str());
  gtk_box_append(GTK_BOX(buttons), no);
  gtk_box_append(GTK_BOX(buttons), yes);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(window, box);

  g_signal_connect(no, "clicked", G_CALLBACK(on_no), question);
  g_signal_connect(yes, "clicked", G_CALLBACK(on_yes), question);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), question);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_callback_action_new(on_escape, nullptr, nullptr)));
  gtk_widget_add_controller(dialog, keys);

  // Enter presses the focused button: the refusing one, unless the user moves on.
  gtk_window_set_default_widget(window, no);
  gtk_window_set_focus(window, no);
  gtk_window_present(window);
}

}  // namespace

void Window::ask_to_launch(std::string_view scheme, std::string_view address,
                           std::function<void(bool)> answer) {
  Layout layout;
  layout.title = text::kTitle;
  if (impl_->window) {
    layout.heading = text::heading(scheme, impl_->app->impl().config.product_name());
    const std::string handler = handler_name(scheme);
    layout.rows = {{std::string(text::kAddressLabel), text::shown_address(address)},
                   {std::string(text::kHandlerLabel),
                    handler.empty() ? std::string(text::kNoHandler) : handler}};
  }
  layout.no = text::kCancel;
  layout.yes = text::kOpen;
  ask(*impl_, layout, std::move(answer));
}

void Window::ask_permission(std::string_view host, permissions::Kind kind,
                            std::function<void(bool)> answer) {
  Layout layout;
  layout.title = permissions::kTitle;
  layout.heading = permissions::heading(host, kind);
  if (impl_->window) layout.detail = permissions::detail(impl_->app->impl().config.product_name());
  layout.no = permissions::kDeny;
  layout.yes = permissions::kAllow;
  ask(*impl_, layout, std::move(answer));
}

namespace gtk {

void forget_question(Window::Impl& window) {
  if (!window.question_dialog) return;
  auto* question = static_cast<Question*>(
      g_object_get_data(G_OBJECT(window.question_dialog), "casement-question"));
  if (question) question->window = nullptr;
  window.question_dialog = nullptr;
}

}  // namespace gtk
}  // namespace casement
