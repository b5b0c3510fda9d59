// Light or dark: what the window, its menubar and its pages follow. Pure decision code, no
// toolkit: the GTK side (shell/gtk/appearance_gtk.cpp) reads the desktop's preference from
// the Settings portal (org.freedesktop.appearance, color-scheme) and applies the result.
#pragma once

#include <cstdint>
#include <optional>

namespace casement::appearance {

enum class Scheme { kNoPreference, kDark, kLight };

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, anything else (0, and
// values a later portal may add) states no preference. Pure.
Scheme from_portal(std::uint32_t value);

// Whether the window is dark: the desktop's stated preference, else the toolkit's own
// setting as the program found it (`toolkit_dark`). Pure.
bool dark(Scheme desktop, bool toolkit_dark);

struct Rgb {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// The web view's background before a page paints (and where a page leaves it
// transparent): the toolkit theme's window colour of that look. Pure.
Rgb background(bool dark);

}  // namespace casement::appearance
