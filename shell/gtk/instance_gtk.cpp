// A launch that finds the running instance hung, on GTK 4 and GDBus. What to do is decided
// by shell/instance_policy.h; this file asks the session bus, shows the dialog and
// signals the hung process. It runs before the application registers its id, in a loop
// of its own, and only when another process owns the id and does not answer.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/gtk_internal.h"
#include "shell/instance_policy.h"
#include "shell/names.h"

namespace casement {
namespace {

namespace inst = instance;

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// Narrowed to int because the GDBus calls take their timeout as an int number of milliseconds.
int ms(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

// The object path GApplication exports the application id's actions on.
std::string object_path(const std::string& id) {
  // D-Bus paths allow neither dots nor hyphens within an element, so "org.example.my-app" becomes
  // "/org/example/my_app". The mapping must match GApplication's own, or the ping goes to an
  // object that does not exist.
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// Gives the unique connection name (such as ":1.42") behind the id. The bus answers with an error
// when nobody owns the name, so nullopt covers that case as well as a failed or timed-out call.
// Blocks for up to kPingTimeout.
std::optional<std::string> name_owner(GDBusConnection* bus, const std::string& id) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kBusPath, kBusName, "GetNameOwner", g_variant_new("(s)", id.c_str()),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, ms(inst::kPingTimeout), nullptr, nullptr);
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  // "&s" borrows the string from the reply, so it has to be copied before the reply is released.
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner ? owner : "";
  g_variant_unref(reply);
  return out;
}

std::optional<pid_t> owner_pid(GDBusConnection* bus, const std::string& owner) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, "GetConnectionUnixProcessID",
                                  g_variant_new("(s)", owner.c_str()), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, ms(inst::kPingTimeout), nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  // The result goes to kill(), where 0 would signal this process's whole group, 1 is the init
  // process, and our own pid would end this launch instead of the hung one.
  if (pid <= 1 || static_cast<pid_t>(pid) == getpid()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// The ping: a read-only call the running instance answers from its main loop (listing
// its application actions), so a stuck loop shows as well as a stopped process. Any
// answer, an error included, counts; only the timeout does not.
void ping(GDBusConnection* bus, const std::string& owner, const std::string& path,
          GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
  // Asynchronous, so the dialog stays responsive while the other process is silent. `data` must
  // outlive the call, since `done` runs even after a cancel.
  g_dbus_connection_call(bus, owner.c_str(), path.c_str(), "org.gtk.Actions", "List", nullptr,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, ms(inst::kPingTimeout), cancel, done,
                         data);
}

// Must run once for each finished ping, as it also collects and frees the reply or the error. A
// cancel comes from this process's own teardown and says nothing about the other instance.
bool answered(GObject* bus, GAsyncResult* result) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) g_variant_unref(reply);
  const bool timed_out = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  return !timed_out && !cancelled;
}

// State shared by the callbacks below. It lives on the stack of settle_running_instance, so
// timers, the name watch, the dialog and a pending ping must all be gone before that function
// returns.
struct Settle {
  GDBusConnection* bus = nullptr;
  std::string owner, path, product;
  GMainLoop* loop = nullptr;
  // There is no destructor to release this, so each return after a Settle exists has to unref it.
  GCancellable* cancel = g_cancellable_new();
  GtkWindow* dialog = nullptr;
  // True while a ping is in flight; it prevents overlapping pings and tells the teardown how long
  // to keep iterating.
  bool pinging = false;
  // Set once when ending the owner begins and never cleared; from then on pings, their answers and
  // new questions are ignored.
  bool ending = false;
  // Zero means not active. One-shot timers zero their id when they fire, so that g_source_remove
  // is not called later on a source that has already gone.
  guint ping_timer = 0, ask_timer = 0, end_timer = 0, watch = 0;
  inst::Step outcome = inst::Step::kRegister;
};

void handle(Settle& s, inst::Event event);

// Records the result and stops the loop; the cleanup happens after g_main_loop_run returns.
void finish(Settle& s, inst::Step step) {
  s.outcome = step;
  g_main_loop_quit(s.loop);
}

// The flag is cleared before anything else because the teardown loop waits for it. An answer that
// arrives during teardown or after the kill must not change the outcome.
void on_ping_done(GObject* bus, GAsyncResult* result, gpointer data) {
  auto& s = *static_cast<Settle*>(data);
  s.pinging = false;
  const bool yes = answered(bus, result);
  if (yes && !s.ending && !g_cancellable_is_cancelled(s.cancel)) {
    handle(s, inst::Event::kAnswered);
  }
}

// A tick that finds the previous ping still waiting is skipped, and the timer keeps running for
// the next one.
gboolean on_ping_due(gpointer data) {
  auto& s = *static_cast<Settle*>(data);
  if (!s.pinging && !s.ending) {
    s.pinging = true;
    ping(s.bus, s.owner, s.path, s.cancel, on_ping_done, &s);
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_ask_again(gpointer data) {
  auto& s = *static_cast<Settle*>(data);
  // Cleared before handle(), which may remove or replace the ask timer.
  s.ask_timer = 0;
  handle(s, inst::Event::kAskedAgain);
  return G_SOURCE_REMOVE;
}

gboolean on_end_timeout(gpointer data) {
  auto& s = *static_cast<Settle*>(data);
  s.end_timer = 0;
  handle(s, inst::Event::kEndFailed);
  return G_SOURCE_REMOVE;
}

// GDBus also calls this soon after the watch starts if the name has no owner by then, so an
// instance that exits just before the watch is still noticed.
void on_owner_vanished(GDBusConnection*, const gchar*, gpointer data) {
  handle(*static_cast<Settle*>(data), inst::Event::kOwnerGone);
}

void on_wait_clicked(GtkButton*, gpointer data) {
  handle(*static_cast<Settle*>(data), inst::Event::kUserWaits);
}

void on_close_clicked(GtkButton*, gpointer data) {
  handle(*static_cast<Settle*>(data), inst::Event::kUserCloses);
}

// Closing the window counts as Wait. Returning TRUE stops GTK's default handler from destroying
// it, which keeps s.dialog valid for the next question.
gboolean on_dialog_close_request(GtkWindow*, gpointer data) {
  handle(*static_cast<Settle*>(data), inst::Event::kUserWaits);
  return TRUE;  // hidden, not destroyed
}

// Built on the first question and reused afterwards. The handlers hold &s, so the window must be
// destroyed before s goes.
GtkWindow* make_dialog(Settle& s) {
  GtkWidget* window = gtk_window_new();
  const std::string heading = inst::dialog_heading(s.product);
  gtk_window_set_title(GTK_WINDOW(window), heading.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  GtkWidget* title = gtk_label_new(heading.c_str());
  gtk_widget_add_css_class(title, "title-2");
  gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
  GtkWidget* body = gtk_label_new(inst::dialog_body(s.product).c_str());
  gtk_label_set_wrap(GTK_LABEL(body), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(body), 50);
  gtk_label_set_xalign(GTK_LABEL(body), 0.0f);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* wait = gtk_button_new_with_label(std::string(inst::kWaitLabel).c_str());
  GtkWidget* close = gtk_button_new_with_label(std::string(inst::kCloseLabel).c_str());
  gtk_widget_add_css_class(close, "destructive-action");
  g_signal_connect(wait, "clicked", G_CALLBACK(on_wait_clicked), &s);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), &s);
  gtk_box_append(GTK_BOX(buttons), wait);
  gtk_box_append(GTK_BOX(buttons), close);
  gtk_box_append(GTK_BOX(box), title);
  gtk_box_append(GTK_BOX(box), body);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(GTK_WINDOW(window), box);
  // Waiting is the safe answer: it has the focus, so Enter waits.
  gtk_window_set_default_widget(GTK_WINDOW(window), wait);
  gtk_window_set_focus(GTK_WINDOW(window), wait);
  g_signal_connect(window, "close-request", G_CALLBACK(on_dialog_close_request), &s);
  return GTK_WINDOW(window);
}

// Turns events into actions. next_step sees the event alone, so checks that depend on the current
// state, such as `ending`, belong here.
void handle(Settle& s, inst::Event event) {
  switch (inst::next_step(event)) {
    case inst::Step::kRegister:
      finish(s, inst::Step::kRegister);
      return;
    case inst::Step::kGiveUp:
      finish(s, inst::Step::kGiveUp);
      return;
    case inst::Step::kAsk:
      if (s.ending) return;
      if (!s.dialog) s.dialog = make_dialog(s);
      gtk_window_present(s.dialog);
      return;
    case inst::Step::kKeepPinging:
      if (s.dialog) gtk_widget_set_visible(GTK_WIDGET(s.dialog), FALSE);
      // Replacing a pending timer keeps at most one question scheduled.
      if (s.ask_timer) g_source_remove(s.ask_timer);
      s.ask_timer = g_timeout_add(ms(inst::kWaitBeforeAskingAgain), on_ask_again, &s);
      return;
    case inst::Step::kEndOwner: {
      if (s.ending) return;
      s.ending = true;
      if (s.dialog) gtk_widget_set_visible(GTK_WIDGET(s.dialog), FALSE);
      if (s.ask_timer) g_source_remove(std::exchange(s.ask_timer, 0));
      // Looked up by the unique name saved at the start, not by the id, so a new process that has
      // since taken the id is not the one killed.
      auto pid = owner_pid(s.bus, s.owner);
      // Only the process the bus names as the owner; a stopped process takes no other
      // signal, and a hung one has nothing left it could save.
      if (!pid || kill(*pid, SIGKILL) != 0) {
        // `ending` is already set here, so the failure follows the same path as an end timeout.
        handle(s, inst::Event::kEndFailed);
        return;
      }
      std::fprintf(stderr, "%s: ended the running instance (process %d), which did not answer\n",
                   std::string(names::kShellName).c_str(), static_cast<int>(*pid));
      std::fflush(stderr);
      // A successful kill() does not finish the wait: the name vanishing from the bus does, and
      // this timer limits how long that may take.
      s.end_timer = g_timeout_add(ms(inst::kEndTimeout), on_end_timeout, &s);
      return;
    }
  }
}

}  // namespace

namespace gtk {

// True lets the launch go on to register; false means the user's launch should stop. Without a
// session bus or an owner there is nothing to settle.
bool settle_running_instance(App::Impl& app) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return true;
  const std::string id = app.config.bundle_identifier();
  auto owner = name_owner(bus, id);
  if (!owner || owner->empty()) {
    g_object_unref(bus);
    return true;
  }
  Settle s;
  s.bus = bus;
  s.owner = *owner;
  s.path = object_path(id);
  s.product = app.config.product_name();
  // The first ping, answered or not, before anything is shown.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, s.owner.c_str(), s.path.c_str(), "org.gtk.Actions", "List", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, ms(inst::kPingTimeout), nullptr, nullptr);
  if (reply) {
    g_variant_unref(reply);
    g_object_unref(bus);
    g_object_unref(s.cancel);
    return true;
  }
  std::fprintf(stderr, "%s: the running instance does not answer; asking the user\n",
               std::string(names::kShellName).c_str());
  std::fflush(stderr);
  // Reached only when the dialog may be needed; the returns above do without GTK.
  gtk_init();
  s.loop = g_main_loop_new(nullptr, FALSE);
  s.watch = g_bus_watch_name_on_connection(bus, id.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                           on_owner_vanished, &s, nullptr);
  s.ping_timer = g_timeout_add(ms(inst::kPingInterval), on_ping_due, &s);
  // Runs before the loop does. A quit at this point would be lost, because g_main_loop_run marks
  // the loop as running again, so this event must lead to a step that keeps waiting.
  handle(s, inst::Event::kNoAnswer);
  g_main_loop_run(s.loop);
  // Makes a pending ping complete promptly, so the drain below need not wait out its timeout.
  g_cancellable_cancel(s.cancel);
  for (guint* id_ : {&s.ping_timer, &s.ask_timer, &s.end_timer}) {
    if (*id_) g_source_remove(std::exchange(*id_, 0));
  }
  g_bus_unwatch_name(s.watch);
  // gtk_window_destroy does not emit "close-request", so this raises no further event.
  if (s.dialog) gtk_window_destroy(s.dialog);
  // Let the cancelled calls finish before their state goes.
  while (s.pinging) g_main_context_iteration(nullptr, TRUE);
  g_main_loop_unref(s.loop);
  g_object_unref(s.cancel);
  g_object_unref(bus);
  if (s.outcome == inst::Step::kGiveUp) {
    std::fprintf(stderr, "%s\n", inst::give_up_line(s.product).c_str());
    std::fflush(stderr);
    return false;
  }
  return true;
}

}  // namespace gtk
}  // namespace casement
