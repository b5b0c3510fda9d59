/*
 * Picks GPU or CPU drawing for the window and the web view from facts gathered beforehand.
 * needs_gl_renderer() comes first and tells the caller whether to fill in gl and gl_renderer;
 * choose() then weighs the same facts, and its Choice feeds notice() and restates_choice(). The
 * two sides are decided separately, so forcing one leaves the other to follow the machine. Nothing
 * here reads or sets the environment itself.
 */
#include "shell/rendering_policy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace casement::rendering {
namespace {

// std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
// 127.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equals_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool contains_folded(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char x, char y) { return lower(x) == lower(y); }) != text.end();
}

// Whether a list of debug keys (separated as the toolkit separates them: commas, colons,
// semicolons or spaces) holds `key`.
bool has_key(std::string_view list, std::string_view key) {
  // Whole entries are compared, so "opengl" does not match "gl". After the last entry, start
  // becomes size + 1, which ends the loop.
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(",:; ", start);
    if (end == std::string_view::npos) end = list.size();
    if (equals_folded(list.substr(start, end - start), key)) return true;
    start = end + 1;
  }
  return false;
}

// Mesa reads a boolean variable as true for these words only.
bool mesa_true(std::string_view value) {
  for (std::string_view word : {"1", "true", "yes", "y"}) {
    if (equals_folded(value, word)) return true;
  }
  return false;
}

bool window_forced(const Facts& f) {
  return !f.gsk_renderer.empty() || has_key(f.gdk_debug, "gl-disable") ||
         has_key(f.gdk_disable, "gl");
}

// Any non-empty value counts as forced, "0" included; what it means is left to the engine.
bool web_forced(const Facts& f) {
  return !f.webkit_disable_compositing.empty() || !f.webkit_force_compositing.empty();
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  static constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer", "lavapipe"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return contains_folded(renderer, name); });
}

bool needs_gl_renderer(const Facts& f) {
  // One forced side is not enough to skip the question, since the other still depends on the
  // machine.
  if (window_forced(f) && web_forced(f)) return false;
  if (mesa_true(f.libgl_always_software) || !f.render_node) return false;
  return f.gl == Facts::Gl::kNotAsked;
}

Choice choose(const Facts& f) {
  const bool keep_window = window_forced(f);
  const bool keep_web = web_forced(f);
  if (keep_window && keep_web) {
    return {WindowRenderer::kToolkitDefault, WebAcceleration::kEngineDefault, false,
            "forced in the environment"};
  }
  std::string why;
  // The first fact that applies gives the reason, so without a render node the GL renderer is not
  // looked at. A GL context that was not asked falls through to hardware rendering.
  if (mesa_true(f.libgl_always_software)) {
    why = "software GL forced (LIBGL_ALWAYS_SOFTWARE)";
  } else if (!f.render_node) {
    why = "no GPU render node";
  } else if (f.gl == Facts::Gl::kUnavailable) {
    why = "no GL context";
  } else if (f.gl == Facts::Gl::kRenderer && is_software_renderer(f.gl_renderer)) {
    why = "software GL renderer \"" + f.gl_renderer + "\"";
  } else {
    return {WindowRenderer::kToolkitDefault, WebAcceleration::kEngineDefault, false,
            "hardware rendering"};
  }
  // With only GSK_RENDERER set and no render node, the window keeps kToolkitDefault, the web view
  // gets kNever, and toolkit_gl_off stays false.
  Choice choice{keep_window ? WindowRenderer::kToolkitDefault : WindowRenderer::kCairo,
                keep_web ? WebAcceleration::kEngineDefault : WebAcceleration::kNever, false, why};
  // Only where nothing of either side was forced: a GL path the user asked for (a toolkit
  // renderer, compositing in the engine) keeps the toolkit's GL.
  choice.toolkit_gl_off = !keep_window && !keep_web;
  return choice;
}

Variable toolkit_gl_off_variable(const Facts& f, unsigned toolkit_minor) {
  // 4.16 moved the switch from the debug keys to the keys that turn features off.
  const bool disable_keys = toolkit_minor >= 16;
  // Appending keeps the user's keys: "events" on 4.14 becomes "events,gl-disable". An empty value
  // takes the key alone, without a leading comma.
  const std::string& had = disable_keys ? f.gdk_disable : f.gdk_debug;
  const char* key = disable_keys ? "gl" : "gl-disable";
  return {disable_keys ? "GDK_DISABLE" : "GDK_DEBUG", had.empty() ? key : had + "," + key};
}

bool restates_choice(const Choice& c, std::string_view message) {
  static constexpr std::string_view kNoToolkitGl =
      "Disabled hardware acceleration because GTK failed to initialize GL:";
  // When this choice did not turn the toolkit's GL off, the same message is news and must not be
  // matched.
  return c.toolkit_gl_off && message.starts_with(kNoToolkitGl);
}

std::string notice(const Choice& c) {
  const bool cairo = c.window == WindowRenderer::kCairo;
  const bool never = c.web == WebAcceleration::kNever;
  if (!cairo && !never) return "";
  std::string line = "Casement: drawing on the CPU (" + c.why + "):";
  if (cairo) line += " the window with the cairo renderer";
  if (cairo && never) line += ",";
  if (never) line += " web pages without GL compositing";
  return line;
}

}  // namespace casement::rendering
