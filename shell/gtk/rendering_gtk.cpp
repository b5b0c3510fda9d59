// Chooses how the window and its web views draw (shell/rendering_policy.h) from what this
// machine offers, before the toolkit creates its first surface.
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

void on_first_window_realized(GtkWidget* widget, gpointer) {
  // The toolkit reads its renderer variable once, when it makes its first renderer, which
  // it has just done: programs this one starts do not inherit the choice.
  g_unsetenv(kRendererVariable);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_window_realized),
                                       nullptr);
}

}  // namespace

void choose_rendering(App::Impl& app) {
  CUSPIRA_ASSERT_MAIN_THREAD();
  rendering::Facts facts;
  facts.gsk_renderer = env(kRendererVariable);
  facts.gdk_debug = env("GDK_DEBUG");
  facts.gdk_disable = env("GDK_DISABLE");
  facts.libgl_always_software = env("LIBGL_ALWAYS_SOFTWARE");
  facts.webkit_disable_compositing = env("WEBKIT_DISABLE_COMPOSITING_MODE");
  facts.webkit_force_compositing = env("WEBKIT_FORCE_COMPOSITING_MODE");
  facts.render_node = has_render_node();
  if (rendering::needs_gl_renderer(facts)) ask_gl_renderer(facts);
  app.rendering = rendering::choose(facts);
  if (app.rendering.window == rendering::WindowRenderer::kCairo) {
    g_setenv(kRendererVariable, "cairo", TRUE);
    app.unset_renderer_variable = true;
  }
  if (const std::string line = rendering::notice(app.rendering); !line.empty()) {
    g_printerr("%s\n", line.c_str());
  }
}

void rendering_window_added(App::Impl& app, GtkWindow* window) {
  if (!std::exchange(app.unset_renderer_variable, false)) return;
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    g_unsetenv(kRendererVariable);
  } else {
    g_signal_connect_after(window, "realize", G_CALLBACK(on_first_window_realized), nullptr);
  }
}

void apply_rendering(const App::Impl& app, WebKitSettings* settings) {
  if (app.rendering.web == rendering::WebAcceleration::kNever) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace casement::gtk
