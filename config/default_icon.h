// The default window icon's pixels, decoded from icons/32x32.png when the program is
// built (tools/icon_to_cpp.cpp writes the definitions). Read-only data, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cuspira::config::generated {

extern const std::uint32_t kDefaultIconWidth;
extern const std::uint32_t kDefaultIconHeight;
// Row by row, 8-bit red, green, blue and alpha per pixel.
extern const std::uint8_t kDefaultIconRgba[];
extern const std::size_t kDefaultIconRgbaSize;

}  // namespace cuspira::config::generated
