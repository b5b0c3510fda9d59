// Drawing on the path the program chose for this machine: on a machine without a GPU the
// window draws with the toolkit's cairo renderer and the web view composites without GL,
// and pages still animate, draw on canvases, transform and scroll as they should.
#include <glob.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

bool machine_has_render_node() {
  glob_t found{};
  const bool any =
      glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

class RenderingE2e : public DesktopE2eTest {};

TEST_F(RenderingE2e, PagesAnimateDrawTransformAndScroll) {
  const json page = run_scenario("rendering", "rendering");
  ASSERT_FALSE(page.empty()) << "the page never reported";
  // 1.5 s of frames: far more than a handful, and the animation moved with them.
  EXPECT_GE(page["frames"].get<int>(), 20) << page.dump();
  EXPECT_GE(page["animationPositions"].get<int>(), 10) << page.dump();
  EXPECT_EQ(page["canvas"]["left"], json::array({255, 0, 0, 255}));
  EXPECT_EQ(page["canvas"]["right"], json::array({0, 0, 255, 255}));
  EXPECT_EQ(page["turned"], json({{"width", 50}, {"height", 200}}));
  EXPECT_EQ(page["scrolled"], 300);
  // WebGL is reported as the engine offers it on this path; where it is offered, it draws.
  const json& webgl = page["webgl"];
  std::cout << "WebGL on this machine's path: " << webgl.dump() << "\n";
  if (webgl.value("offered", false)) {
    EXPECT_EQ(webgl["pixel"], json::array({0, 255, 0, 255}));
  }

  if (machine_has_render_node()) {
    GTEST_SKIP() << "this machine has a GPU render node: the toolkit's defaults apply";
  }
  // No GPU: the program said once that it draws on the CPU, and why.
  EXPECT_EQ(output_lines_starting("Casement: drawing on the CPU"),
            std::vector<std::string>{"Casement: drawing on the CPU (no GPU render node): the "
                                     "window with the cairo renderer, web pages without GL "
                                     "compositing"});
  // The page's web process, started with the first load, was told to set up none of the
  // toolkit's GL (the toolkit's own variable for it, as this version of the toolkit reads
  // it); the page above drew all the same.
  const std::vector<std::string> env = first_web_process_environment();
  ASSERT_FALSE(env.empty()) << "no web process found";
  const bool gl_off = std::any_of(env.begin(), env.end(), [](const std::string& entry) {
    return (entry.starts_with("GDK_DEBUG=") && entry.find("gl-disable") != std::string::npos) ||
           (entry.starts_with("GDK_DISABLE=") && entry.find("gl") != std::string::npos);
  });
  EXPECT_TRUE(gl_off) << "the web process's environment holds no switch for the toolkit's GL";
}

}  // namespace
}  // namespace cuspira::e2e
