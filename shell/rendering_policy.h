// How the window and its web view draw: with the toolkit's and the engine's GL paths, or
// on the CPU. Pure decision code, no toolkit: the GTK side (shell/gtk/app_gtk.cpp) gathers
// the facts and carries out the choice before the first window exists.
//
// On a machine whose only GL is a software rasteriser (no GPU: Mesa's llvmpipe or softpipe,
// SwiftShader, a virtual GPU without 3D), GL buys nothing: every frame is drawn on the CPU
// anyway, and every shader is compiled on the CPU first. There the window draws with the
// toolkit's cairo renderer and the web view composites without GL, which starts faster and
// holds far less memory. A machine with a real GPU keeps the defaults. What the user forced
// through the toolkit's or the engine's own environment variables always wins.
#pragma once

#include <string>
#include <string_view>

namespace casement::rendering {

// What the machine and the environment say, gathered once at start-up. Environment values
// are empty when unset.
struct Facts {
  std::string gsk_renderer;                // GSK_RENDERER: the toolkit's renderer, forced
  std::string gdk_debug;                   // GDK_DEBUG ("gl-disable" turns GL off)
  std::string gdk_disable;                 // GDK_DISABLE ("gl" turns GL off)
  std::string libgl_always_software;       // LIBGL_ALWAYS_SOFTWARE: Mesa's software path
  std::string webkit_disable_compositing;  // WEBKIT_DISABLE_COMPOSITING_MODE
  std::string webkit_force_compositing;    // WEBKIT_FORCE_COMPOSITING_MODE
  bool render_node = false;                // a DRM render node (/dev/dri/renderD*) exists
  // What a GL context of the display reports as its renderer (GL_RENDERER). Asked only
  // when `needs_gl_renderer` says so, since making a context costs time.
  enum class Gl { kNotAsked, kUnavailable, kRenderer } gl = Gl::kNotAsked;
  std::string gl_renderer;
};

enum class WindowRenderer {
  kToolkitDefault,  // the toolkit chooses (GL where it can)
  kCairo,           // the toolkit's cairo renderer, on the CPU
};

enum class WebAcceleration {
  kEngineDefault,  // the engine's own policy (GL compositing)
  kNever,          // no GL compositing in the web process
};

struct Choice {
  WindowRenderer window = WindowRenderer::kToolkitDefault;
  WebAcceleration web = WebAcceleration::kEngineDefault;
  // Both sides draw on the CPU by this choice: the toolkit need not set up GL at all, in
  // this process or in the engine's web process (which initialises the same toolkit).
  // Loading the GL driver (on a software rasteriser, Mesa's LLVM among it) costs each of
  // them a tenth of a second or more before its first frame.
  bool toolkit_gl_off = false;
  // Why, in a few words, for diagnostics and tests.
  std::string why;

  bool operator==(const Choice&) const = default;
};

// Whether `renderer` (a GL_RENDERER string) names a rasteriser that draws on the CPU.
// Case-insensitive. Pure.
bool is_software_renderer(std::string_view renderer);

// Whether the choice depends on the GL renderer string, so the caller must make a GL
// context and ask it before calling `choose`. False wherever the cheaper facts decide
// (no render node, a forced software path, both sides forced by the user). Pure.
bool needs_gl_renderer(const Facts& facts);

// The choice for this run. Each side the user forced stays as the toolkit or the engine
// reads it from the environment; every other side follows the machine: software
// rendering gives the cairo renderer and no GL compositing, hardware rendering the
// defaults. With `needs_gl_renderer` true and the GL context not asked, the machine is
// taken to have hardware rendering (nothing changes). Pure.
Choice choose(const Facts& facts);

// A process environment variable and the value to give it.
struct Variable {
  std::string name;
  std::string value;

  bool operator==(const Variable&) const = default;
};

// The toolkit variable that turns its GL off, for toolkit version 4.`toolkit_minor`, with
// the value that keeps whatever the user already put there: GDK_DISABLE gets "gl" from
// 4.16 on, GDK_DEBUG "gl-disable" before. Pure.
Variable toolkit_gl_off_variable(const Facts& facts, unsigned toolkit_minor);

// Whether `message`, a warning the engine logged, only restates `choice`: with the
// toolkit's GL turned off, the engine says once per process that it has no hardware
// acceleration because the toolkit has no GL, which the program's own line already tells.
// Pure.
bool restates_choice(const Choice& choice, std::string_view message);

// The one line the program writes to standard error when `choice` leaves a default
// (without the newline), or empty text when it keeps both. Pure.
std::string notice(const Choice& choice);

}  // namespace casement::rendering
