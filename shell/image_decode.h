// Decoding encoded image files (PNG, JPEG, ICO, GIF, BMP, ...) into the shell's straight
// RGBA images. The backend supplies the decoder; callers stay toolkit-free.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"
#include "shell/image.h"

namespace casement {

// The largest image a page may make, in pixels (8192 x 8192, 256 MiB of RGBA). Larger
// images are refused before their pixels are allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

// Decodes `encoded` into a new straight-RGBA image; an animation gives its first frame
// and an image without alpha gets opaque alpha. Errors are "not a decodable image:
// <reason>" or "image too large: ...". Any thread; the caller keeps `encoded`.
cuspira::Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> encoded);

}  // namespace casement
