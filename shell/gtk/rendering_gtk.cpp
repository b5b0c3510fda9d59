// Chooses how the window and its web views draw (shell/rendering_policy.h) from what this
// machine offers: before the toolkit starts where the cheap facts decide, else once it has
// started and before it creates its first surface.
#include <epoxy/gl.h>
#include <glob.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "common/main_thread.h"
#include "shell/gtk/gtk_internal.h"

namespace casement::gtk {
namespace {

constexpr const char* kRendererVariable = "GSK_RENDERER";

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A DRM render node is what a GPU driver offers user programs; without one, GL can only
// be a software rasteriser. One directory look-up, no GL.
bool has_render_node() {
  glob_t found{};
  const bool any =
      glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

// Asks a GL context of the display which renderer it runs on. The display keeps the GL
// set-up it makes here, so the toolkit's own renderer reuses it later.
void ask_gl_renderer(rendering::Facts& facts) {
  facts.gl = rendering::Facts::Gl::kUnavailable;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GError* error = nullptr;
  if (!gdk_display_prepare_gl(display, &error)) {
    g_clear_error(&error);
    return;
  }
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (context && gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
      facts.gl = rendering::Facts::Gl::kRenderer;
      facts.gl_renderer = name;
    }
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  g_clear_object(&context);
}

rendering::Facts gather_facts() {
  rendering::Facts facts;
  facts.gsk_renderer = env(kRendererVariable);
  facts.gdk_debug = env("GDK_DEBUG");
  facts.gdk_disable = env("GDK_DISABLE");
  facts.libgl_always_software = env("LIBGL_ALWAYS_SOFTWARE");
  facts.webkit_disable_compositing = env("WEBKIT_DISABLE_COMPOSITING_MODE");
  facts.webkit_force_compositing = env("WEBKIT_FORCE_COMPOSITING_MODE");
  facts.render_node = has_render_node();
  return facts;
}

// The engine's warnings without a log domain pass to GLib's own handler, but for the note
// that only restates the choice (rendering::restates_choice). Any thread; the choice is
// taken once, before the engine starts, and not changed afterwards.
void on_engine_warning(const gchar* domain, GLogLevelFlags level, const gchar* message,
                       gpointer data) {
  const auto& choice = *static_cast<const rendering::Choice*>(data);
  if (message && rendering::restates_choice(choice, message)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// Takes the choice and sets the toolkit's variables for it. They are read by this process
// as the toolkit starts and makes its first renderer, and by the engine's first web
// process, which is started with the first page load (before the first window is
// realized); restore_variables takes them back after that.
void take_choice(App::Impl& app, const rendering::Facts& facts) {
  app.rendering = rendering::choose(facts);
  app.rendering_chosen = true;
  if (app.rendering.window == rendering::WindowRenderer::kCairo) {
    app.restore_variables.emplace_back(kRendererVariable, std::nullopt);
    g_setenv(kRendererVariable, "cairo", TRUE);
  }
  if (app.rendering.toolkit_gl_off) {
    const rendering::Variable off =
        rendering::toolkit_gl_off_variable(facts, gtk_get_minor_version());
    const char* had = std::getenv(off.name.c_str());
    app.restore_variables.emplace_back(off.name,
                                       had ? std::optional<std::string>(had) : std::nullopt);
    g_setenv(off.name.c_str(), off.value.c_str(), TRUE);
    // Kept for the whole process, as the handler may be asked until its end.
    static rendering::Choice logged;
    logged = app.rendering;
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, on_engine_warning, &logged);
  }
}

void restore_variables(App::Impl& app) {
  for (const auto& [name, value] : std::exchange(app.restore_variables, {})) {
    if (value) {
      g_setenv(name.c_str(), value->c_str(), TRUE);
    } else {
      g_unsetenv(name.c_str());
    }
  }
}

void on_first_window_realized(GtkWidget* widget, gpointer data) {
  // The toolkit has made its first renderer and the first page load has started the
  // engine's first web process: programs this one starts from now on do not inherit the
  // choice.
  restore_variables(*static_cast<App::Impl*>(data));
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_window_realized),
                                       data);
}

}  // namespace

void prepare_rendering(App::Impl& app) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (app.rendering_chosen) return;
  const rendering::Facts facts = gather_facts();
  // A render node: only a GL context of the display tells, once the toolkit has started.
  if (rendering::needs_gl_renderer(facts)) return;
  take_choice(app, facts);
}

void choose_rendering(App::Impl& app) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  if (!app.rendering_chosen) {
    rendering::Facts facts = gather_facts();
    if (rendering::needs_gl_renderer(facts)) ask_gl_renderer(facts);
    take_choice(app, facts);
  }
  if (const std::string line = rendering::notice(app.rendering); !line.empty()) {
    g_printerr("%s\n", line.c_str());
  }
}

void rendering_window_added(App::Impl& app, GtkWindow* window) {
  if (app.restore_variables.empty() || app.restoring_variables) return;
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    restore_variables(app);
  } else {
    app.restoring_variables = true;
    g_signal_connect_after(window, "realize", G_CALLBACK(on_first_window_realized), &app);
  }
}

void apply_rendering(const App::Impl& app, WebKitSettings* settings) {
  if (app.rendering.web == rendering::WebAcceleration::kNever) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace casement::gtk
