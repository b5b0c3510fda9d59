// Decoding encoded image files (PNG, JPEG, ICO, GIF, BMP, ...) into the shell's straight
// RGBA images, and encoding images as PNG. The backend supplies the codec; callers stay
// toolkit-free.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/image.h"

namespace casement {

// The largest image a page may make, in pixels (8192 x 8192, 256 MiB of RGBA). Larger
// images are refused before their pixels are allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

// Whether a width x height image is refused: a side below 1 or more than kMaxImagePixels.
inline bool image_too_large(std::int64_t width, std::int64_t height) {
  return width <= 0 || height <= 0 ||
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels;
}

// The error text for an image refused by image_too_large.
inline std::string image_too_large_message(std::int64_t width, std::int64_t height) {
  return "image too large: " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels, at most " + std::to_string(kMaxImagePixels) + " pixels are accepted";
}

// Decodes `encoded` into a new straight-RGBA image; an animation gives its first frame
// and an image without alpha gets opaque alpha. Errors are "not a decodable image:
// <reason>" or "image too large: ...". Any thread; the caller keeps `encoded`.
cuspira::Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> encoded);

// The image as PNG file bytes; empty when it cannot be encoded. Any thread.
std::vector<std::uint8_t> encode_png(const Image& image);

}  // namespace casement
