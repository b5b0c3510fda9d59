// An image as the shell passes it around: straight (not premultiplied) RGBA, 8 bits per
// channel, rows top to bottom without padding. Images are resources a page creates with
// the "image" commands and hands to menus and tray icons by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/resources.h"

namespace casement {

class Image : public Resource {
 public:
  // Fails unless `rgba` holds exactly width * height * 4 bytes and both sides are at
  // least 1.
  static cuspira::Result<std::shared_ptr<Image>> from_rgba(std::vector<std::uint8_t> rgba,
                                                           std::uint32_t width,
                                                           std::uint32_t height);

  std::string kind() const override { return "image"; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

 private:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace casement
