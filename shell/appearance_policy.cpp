/*
 * Reduces the portal's number to a Scheme, lets a stated preference override the toolkit's
 * setting, and picks the background for the result.
 */
#include "shell/appearance_policy.h"

namespace casement::appearance {

Scheme from_portal(std::uint32_t value) {
  switch (value) {
    case 1:
      return Scheme::kDark;
    case 2:
      return Scheme::kLight;
    default:
      return Scheme::kNoPreference;
  }
}

bool dark(Scheme desktop, bool toolkit_dark) {
  switch (desktop) {
    case Scheme::kDark:
      return true;
    case Scheme::kLight:
      return false;
    case Scheme::kNoPreference:
      return toolkit_dark;
  }
  // Reached only by a value outside the enumerators, such as one from a cast.
  return toolkit_dark;
}

Rgb background(bool dark) { return dark ? Rgb{0x24, 0x24, 0x24} : Rgb{0xff, 0xff, 0xff}; }

}  // namespace casement::appearance
