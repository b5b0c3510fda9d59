/* The floor the start-up benchmark compares the program with: the least a GTK 4 +
 * WebKitGTK 6.0 program does to show one page. One 1400x900 window, one web view with
 * the engine's defaults, the address from the command line; it ends when the window
 * closes or on SIGTERM.
 *
 * With `--software` before the address it draws as the program does on a machine without
 * a GPU: the toolkit's cairo renderer and the engine's hardware-acceleration policy
 * "never". */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static gboolean quit(gpointer loop) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

static gboolean on_close(GtkWindow* window, gpointer loop) {
  (void)window;
  g_main_loop_quit(loop);
  return FALSE;
}

int main(int argc, char** argv) {
  const gboolean software = argc == 3 && g_strcmp0(argv[1], "--software") == 0;
  if (argc != 2 && !software) {
    g_printerr("usage: %s [--software] URL\n", argv[0]);
    return 2;
  }
  const char* address = argv[argc - 1];
  if (software) g_setenv("GSK_RENDERER", "cairo", TRUE);
  gtk_init();
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  GtkWidget* view = webkit_web_view_new();
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close), loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  gtk_window_destroy(GTK_WINDOW(window));
  g_main_loop_unref(loop);
  return 0;
}
