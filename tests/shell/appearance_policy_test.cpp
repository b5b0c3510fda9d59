/*
 * Checks, row by row, how a number from the desktop portal and the toolkit's own dark flag combine
 * into one dark-or-light answer, and which background colour goes with each answer.
 */
#include "shell/appearance_policy.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace casement::appearance {
namespace {

struct Row {
  const char* name;
  std::uint32_t portal;
  bool toolkit_dark;
  bool dark;
};

TEST(Appearance, TheDesktopsPreferenceElseTheToolkitsOwn) {
  const Row rows[] = {
      {"desktop prefers dark, toolkit light", 1, false, true},
      {"desktop prefers dark, toolkit dark", 1, true, true},
      {"desktop prefers light, toolkit dark", 2, true, false},
      {"desktop prefers light, toolkit light", 2, false, false},
      {"no preference keeps the toolkit's light", 0, false, false},
      {"no preference keeps the toolkit's dark", 0, true, true},
      {"a value no portal defines yet counts as none", 3, true, true},
      {"the largest value counts as none", 0xffffffffu, false, false},
  };
  // Only 1 and 2 override the toolkit: 2 with toolkit_dark true gives false, while 0, 3 and
  // 0xffffffff hand toolkit_dark back unchanged.
  for (const Row& row : rows) {
    EXPECT_EQ(dark(from_portal(row.portal), row.toolkit_dark), row.dark) << row.name;
  }
}

TEST(Appearance, BackgroundBeforeTheFirstPaintMatchesTheLook) {
  EXPECT_EQ(background(false), (Rgb{0xff, 0xff, 0xff}));
  EXPECT_EQ(background(true), (Rgb{0x24, 0x24, 0x24}));
}

}  // namespace
}  // namespace casement::appearance
