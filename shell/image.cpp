/*
 * Builds an Image from raw RGBA bytes, and returns an error before anything is constructed unless
 * the byte count fits the stated size exactly.
 */
#include "shell/image.h"

#include <utility>

namespace casement {

cuspira::Result<std::shared_ptr<Image>> Image::from_rgba(std::vector<std::uint8_t> rgba,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
  if (width == 0 || height == 0) {
    return cuspira::Error{"image width and height must be at least 1"};
  }
  // Widening one factor first makes the product 64-bit; in 32 bits, 65536 x 65536 would give 0.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Four bytes per pixel must not wrap around 64 bits (2^31 x 2^31 would give 0).
  if (pixels > UINT64_MAX / 4) {
    return cuspira::Error{"a " + std::to_string(width) + "x" + std::to_string(height) +
                          " image is too large to hold"};
  }
  const std::uint64_t expected = pixels * 4;
  if (rgba.size() != expected) {
    return cuspira::Error{"expected " + std::to_string(expected) + " bytes of RGBA for a " +
                          std::to_string(width) + "x" + std::to_string(height) + " image, got " +
                          std::to_string(rgba.size())};
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<Image>(new Image(std::move(rgba), width, height));
}

}  // namespace casement
