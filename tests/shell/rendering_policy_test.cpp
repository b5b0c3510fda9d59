/*
 * Checks how the shell decides between GPU and CPU drawing for its window and for web pages. The
 * tables fill in Facts values by hand through gpu, no_gpu and with, so a row names just what sets
 * its machine or user apart. They go first to choose, whose result has a window side, a web side
 * and the flag that turns the toolkit's GL off. The later tests cover needs_gl_renderer, which
 * says whether the renderer must be asked for before choosing, and the functions that use a
 * finished Choice: the environment variable to set, the filter for the engine's note and the
 * notice to print.
 */
#include "shell/rendering_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace casement::rendering {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of Choice and not in the anonymous one below. A window value other than kCairo prints as
// "default", and so does a web value other than kNever.
void PrintTo(const Choice& c, std::ostream* os) {
  *os << "{window " << (c.window == WindowRenderer::kCairo ? "cairo" : "default") << ", web "
      << (c.web == WebAcceleration::kNever ? "never" : "default") << ", toolkit GL "
      << (c.toolkit_gl_off ? "off" : "kept") << ", " << c.why << "}";
}

namespace {

using Gl = Facts::Gl;
constexpr WindowRenderer kDefault = WindowRenderer::kToolkitDefault;
constexpr WindowRenderer kCairo = WindowRenderer::kCairo;
constexpr WebAcceleration kGl = WebAcceleration::kEngineDefault;
constexpr WebAcceleration kNever = WebAcceleration::kNever;

// A machine with a render node whose GL context reported this name. The name alone can still make
// it a software machine: gpu("llvmpipe") has a render node but draws on the CPU.
Facts gpu(std::string renderer) {
  Facts f;
  f.render_node = true;
  f.gl = Gl::kRenderer;
  f.gl_renderer = std::move(renderer);
  return f;
}

// Relies on the defaults of Facts: no render node, and no variable that counts as forced by the
// user. A changed default would shift the rows built on it.
Facts no_gpu() { return Facts{}; }

// Takes the facts by value and returns the edited copy, so one base such as node below can serve
// several rows without one row's edit showing up in the next.
template <typename Edit>
Facts with(Facts f, Edit edit) {
  edit(f);
  return f;
}

struct Row {
  const char* name;
  Facts facts;
  // kDefault means that the policy leaves the window alone, not that it is drawn with GL: with
  // GSK_RENDERER=cairo on a GPU the row still expects kDefault, because the user's variable does
  // the work.
  WindowRenderer window;
  WebAcceleration web;
  // True in the table below just where window is kCairo and web is kNever. As soon as one side is
  // forced, as with GSK_RENDERER=gl on software, the toolkit keeps its GL.
  bool toolkit_gl_off;
};

TEST(RenderingChoice, FollowsTheMachineUnlessTheUserForcedASide) {
  // Keys in the GDK variables count only as whole entries of a list: "interactive,gl-disable" is a
  // forced window, while "gl-disabled-not" is not and leaves the machine to decide.
  const Row rows[] = {
      // The machine decides.
      {"no render node: software", no_gpu(), kCairo, kNever, true},
      {"llvmpipe", gpu("llvmpipe (LLVM 15.0.6, 256 bits)"), kCairo, kNever, true},
      {"softpipe", gpu("softpipe"), kCairo, kNever, true},
      {"SwiftShader", gpu("Google SwiftShader"), kCairo, kNever, true},
      {"classic swrast", gpu("Software Rasterizer"), kCairo, kNever, true},
      {"virtual GPU without 3D falls back to llvmpipe", gpu("llvmpipe (LLVM 15.0.6, 128 bits)"),
       kCairo, kNever, true},
      {"zink on lavapipe", gpu("zink (Lavapipe)"), kCairo, kNever, true},
      {"render node but no GL context", with(gpu(""), [](Facts& f) { f.gl = Gl::kUnavailable; }),
       kCairo, kNever, true},
      {"Intel", gpu("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), kDefault, kGl, false},
      {"AMD", gpu("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)"), kDefault, kGl,
       false},
      {"virgl (a host GPU behind a virtual one)", gpu("virgl (Intel(R) UHD Graphics)"), kDefault,
       kGl, false},
      {"Mesa forced to software on a GPU",
       with(gpu("Mesa Intel(R) UHD Graphics 620"), [](Facts& f) { f.libgl_always_software = "1"; }),
       kCairo, kNever, true},
      {"LIBGL_ALWAYS_SOFTWARE=0 is not forced",
       with(gpu("AMD Radeon"), [](Facts& f) { f.libgl_always_software = "0"; }), kDefault, kGl,
       false},
      // What the user forced stays; the other side still follows the machine.
      {"GSK_RENDERER=gl on software", with(no_gpu(), [](Facts& f) { f.gsk_renderer = "gl"; }),
       kDefault, kNever, false},
      {"GSK_RENDERER=cairo on a GPU",
       with(gpu("AMD Radeon"), [](Facts& f) { f.gsk_renderer = "cairo"; }), kDefault, kGl, false},
      {"GDK_DEBUG=gl-disable on software",
       with(no_gpu(), [](Facts& f) { f.gdk_debug = "interactive,gl-disable"; }), kDefault, kNever,
       false},
      {"GDK_DEBUG without gl-disable is not forced",
       with(no_gpu(), [](Facts& f) { f.gdk_debug = "gl-disabled-not"; }), kCairo, kNever, true},
      {"GDK_DISABLE=gl", with(no_gpu(), [](Facts& f) { f.gdk_disable = "vulkan,gl"; }), kDefault,
       kNever, false},
      {"engine forced to composite on software",
       with(no_gpu(), [](Facts& f) { f.webkit_force_compositing = "1"; }), kCairo, kGl, false},
      {"engine compositing disabled by the user",
       with(gpu("AMD Radeon"), [](Facts& f) { f.webkit_disable_compositing = "1"; }), kDefault, kGl,
       false},
      {"both sides forced on software",
       with(no_gpu(),
            [](Facts& f) {
              // A value other than "gl" or "cairo" counts as forced too. With both sides forced
              // nothing is changed, although no_gpu() alone would give kCairo and kNever.
              f.gsk_renderer = "ngl";
              f.webkit_force_compositing = "1";
            }),
       kDefault, kGl, false},
  };
  for (const Row& row : rows) {
    // Puts the row's name into each failure message below. The checks are EXPECTs, so a failing
    // row does not keep the later ones from running.
    SCOPED_TRACE(row.name);
    const Choice choice = choose(row.facts);
    EXPECT_EQ(choice.window, row.window);
    EXPECT_EQ(choice.web, row.web);
    EXPECT_EQ(choice.toolkit_gl_off, row.toolkit_gl_off);
    // A reason is required even where nothing is switched, as in the Intel row. Its wording is
    // left open here.
    EXPECT_FALSE(choice.why.empty());
  }
}

// The question is needed while a render node is present, no answer is known and at least one side
// is still open. Forcing the window alone leaves the web side open, so that row stays true;
// forcing both, or forcing Mesa to software, settles it.
TEST(RenderingChoice, AsksForTheGlRendererOnlyWhereTheCheapFactsDoNotDecide) {
  struct ProbeRow {
    const char* name;
    Facts facts;
    bool needed;
  };
  // The gl field keeps its default, which counts as not asked yet. A gpu() value differs in that
  // it already holds an answer, hence false in the "already asked" row.
  Facts node;
  node.render_node = true;
  const ProbeRow rows[] = {
      {"no render node: decided without a GL context", no_gpu(), false},
      {"a render node: the renderer decides", node, true},
      {"already asked", gpu("llvmpipe"), false},
      {"Mesa forced to software", with(node, [](Facts& f) { f.libgl_always_software = "true"; }),
       false},
      {"both sides forced",
       with(node,
            [](Facts& f) {
              f.gsk_renderer = "cairo";
              f.webkit_disable_compositing = "1";
            }),
       false},
      {"one side forced: the other still needs it",
       with(node, [](Facts& f) { f.gsk_renderer = "cairo"; }), true},
  };
  for (const ProbeRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(needs_gl_renderer(row.facts), row.needed);
  }
  // Not asked where it was needed: nothing changes.
  EXPECT_EQ(choose(node).window, kDefault);
  // A render node with an unknown renderer is therefore not taken for software. That needs a
  // software renderer's name, a GL context that is unavailable or Mesa forced to software.
  EXPECT_EQ(choose(node).web, kGl);
}

// The minor version picks the variable, and the new key is appended to what the user had in that
// same variable: "vulkan" becomes "vulkan,gl". Keys in the other variable are not carried over, so
// "interactive" in GDK_DEBUG leaves plain "gl" for 4.16. The old value is not tidied either: one
// that ends in a comma yields two in a row.
TEST(RenderingChoice, TheToolkitsGlIsTurnedOffThroughItsOwnVariableKeepingTheUsersKeys) {
  struct VariableRow {
    const char* name;
    Facts facts;
    unsigned minor;
    // Holds the whole new value, not just the added key, since setting a variable replaces what
    // was there.
    Variable expected;
  };
  const VariableRow rows[] = {
      {"4.8: a debug key", no_gpu(), 8, {"GDK_DEBUG", "gl-disable"}},
      {"4.14: still a debug key", no_gpu(), 14, {"GDK_DEBUG", "gl-disable"}},
      {"4.16: a key that turns a feature off", no_gpu(), 16, {"GDK_DISABLE", "gl"}},
      {"the user's debug keys stay",
       with(no_gpu(), [](Facts& f) { f.gdk_debug = "interactive"; }),
       8,
       {"GDK_DEBUG", "interactive,gl-disable"}},
      {"the user's disabled features stay",
       with(no_gpu(), [](Facts& f) { f.gdk_disable = "vulkan"; }),
       18,
       {"GDK_DISABLE", "vulkan,gl"}},
      {"debug keys are not the variable from 4.16 on",
       with(no_gpu(), [](Facts& f) { f.gdk_debug = "interactive"; }),
       16,
       {"GDK_DISABLE", "gl"}},
      // What the variables held is passed on as it was, as the toolkit splits it.
      {"injection: separators in the user's value",
       with(no_gpu(), [](Facts& f) { f.gdk_debug = "events;misc:,"; }),
       8,
       {"GDK_DEBUG", "events;misc:,,gl-disable"}},
  };
  for (const VariableRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(toolkit_gl_off_variable(row.facts, row.minor), row.expected);
  }
}

// A message restates the choice only if the toolkit's GL was turned off by that choice and the
// message begins with the engine's note. The reason after the note's colon may differ, but text in
// front of it or a note cut short makes the result false.
TEST(RenderingChoice, OnlyTheEnginesNoteOnTheToolkitsMissingGlRestatesTheChoice) {
  const Choice off = choose(no_gpu());
  ASSERT_TRUE(off.toolkit_gl_off);
  // The same machine with the window forced by the user. The toolkit keeps its GL there, so a GL
  // failure is news and has to stay visible.
  const Choice kept = choose(with(no_gpu(), [](Facts& f) { f.gsk_renderer = "gl"; }));
  ASSERT_FALSE(kept.toolkit_gl_off);
  const std::string note =
      "Disabled hardware acceleration because GTK failed to initialize GL: GL support disabled "
      "via GDK_DEBUG.";
  struct NoteRow {
    const char* name;
    // Refers to off or kept above, which both outlive the table.
    const Choice& choice;
    std::string message;
    bool restates;
  };
  const NoteRow rows[] = {
      {"the engine's note with the toolkit's GL off", off, note, true},
      {"the same note for another reason", off,
       "Disabled hardware acceleration because GTK failed to initialize GL: no EGL display.", true},
      {"the toolkit's GL kept: the note tells something", kept, note, false},
      {"any other warning", off, "Failed to create GBM device", false},
      {"injection: the note quoted inside another message", off, "page said: " + note, false},
      {"only the start of the note", off, "Disabled hardware acceleration", false},
  };
  for (const NoteRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(restates_choice(row.choice, row.message), row.restates);
  }
}

TEST(RenderingChoice, SoftwareRendererNames) {
  // Letter case does not matter, as "LLVMPIPE" shows, and the telling word may stand inside the
  // name, as in "zink (Lavapipe)".
  for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "LLVMPIPE", "softpipe",
                           "Google SwiftShader", "Software Rasterizer", "zink (Lavapipe)"}) {
    EXPECT_TRUE(is_software_renderer(name)) << name;
  }
  // "LLVM" alone must not mark a software renderer: hardware drivers for AMD name it too, as the
  // compiler of their shaders. "virgl" does not mark one either, since a host GPU draws behind it.
  for (const char* name : {"", "Mesa Intel(R) Xe Graphics", "NVIDIA GeForce RTX 3060/PCIe/SSE2",
                           "virgl (AMD Radeon)", "AMD Radeon (LLVM 15)"}) {
    EXPECT_FALSE(is_software_renderer(name)) << name;
  }
}

// The notice lists only the sides the policy itself switched. With GSK_RENDERER=gl the window is
// the user's business, so its half of the sentence drops out and the web half remains.
TEST(RenderingChoice, OneLineWhenADefaultIsLeft) {
  EXPECT_EQ(notice(choose(no_gpu())),
            "Casement: drawing on the CPU (no GPU render node): the window with the cairo "
            "renderer, web pages without GL compositing");
  EXPECT_EQ(notice(choose(with(no_gpu(), [](Facts& f) { f.gsk_renderer = "gl"; }))),
            "Casement: drawing on the CPU (no GPU render node): web pages without GL compositing");
  EXPECT_EQ(notice(choose(gpu("Mesa Intel(R) UHD Graphics 620"))), "");
}

}  // namespace
}  // namespace casement::rendering
