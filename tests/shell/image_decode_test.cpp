// The image decoder with gdk-pixbuf's loaders: encoded files made by gdk-pixbuf itself (so
// the expected pixels are known), tiny hand-written files, and broken or hostile input.
// Needs no display.
#include "shell/image_decode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace casement {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 3x2 image whose pixels differ in every channel, with partial alpha.
const Bytes kPixels = {
    255, 0,  0,  255, 0,  255, 0,  128, 0,   0,   255, 0,  //
    10,  20, 30, 40,  50, 60,  70, 255, 200, 100, 50,  1,
};

Bytes opaque(Bytes rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// Encodes `rgba` (width x height) with gdk-pixbuf's saver for `type`.
Bytes encode(const Bytes& rgba, int width, int height, const char* type, bool alpha = true) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int channels = alpha ? 4 : 3;
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        pixels[y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels + c] =
            rgba[(y * width + x) * 4 + c];
      }
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
  g_object_unref(pixbuf);
  EXPECT_TRUE(saved) << (error ? error->message : type);
  if (error) g_error_free(error);
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// A solid image of one colour.
Bytes solid(int width, int height, std::array<std::uint8_t, 4> colour) {
  Bytes out;
  for (int i = 0; i < width * height; ++i) out.insert(out.end(), colour.begin(), colour.end());
  return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A valid PNG whose header (with a correct checksum) claims width x height.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
  Bytes png = encode(kPixels, 3, 2, "png");
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height; CRC after 13 bytes.
  put_be32(&png[16], width);
  put_be32(&png[20], height);
  put_be32(&png[29], crc32(&png[12], 17));
  return png;
}

// A 24-bit BMP header claiming width x height, followed by a few pixel bytes.
Bytes bmp_claiming(std::int32_t width, std::int32_t height) {
  Bytes bmp(54 + 16, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  auto le32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  le32(2, static_cast<std::uint32_t>(bmp.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<std::uint32_t>(width));
  le32(22, static_cast<std::uint32_t>(height));
  bmp[26] = 1;   // planes
  bmp[28] = 24;  // bits per pixel
  return bmp;
}

// 1x1 GIF whose one pixel is colour 0 of the table: red.
const Bytes kRedGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                       0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                       0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// 2x1 canvas whose first frame paints only its left pixel, red.
const Bytes kPartialFrameGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x01,
                                0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

struct Decoded {
  const char* name;
  std::function<Bytes()> encoded;
  std::uint32_t width;
  std::uint32_t height;
  Bytes rgba;         // expected pixels
  int tolerance = 0;  // per channel, for lossy formats
};

void PrintTo(const Decoded& row, std::ostream* os) { *os << row.name; }

class DecodesImages : public testing::TestWithParam<Decoded> {};

TEST_P(DecodesImages, ToStraightRgbaOfTheRightSize) {
  const Decoded& row = GetParam();
  auto image = decode_image(row.encoded());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)->width(), row.width);
  EXPECT_EQ((*image)->height(), row.height);
  const Bytes& got = (*image)->rgba();
  ASSERT_EQ(got.size(), row.rgba.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], row.rgba[i], row.tolerance) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodesImages,
    testing::Values(
        // Partial alpha comes back unchanged: nothing is premultiplied on the way.
        Decoded{"png_with_alpha", [] { return encode(kPixels, 3, 2, "png"); }, 3, 2, kPixels},
        Decoded{"png_without_alpha_gets_opaque_alpha",
                [] { return encode(kPixels, 3, 2, "png", false); }, 3, 2, opaque(kPixels)},
        Decoded{"bmp_gets_opaque_alpha", [] { return encode(kPixels, 3, 2, "bmp", false); }, 3, 2,
                opaque(kPixels)},
        Decoded{"ico_keeps_alpha",
                [] {
                  return encode(solid(16, 16, {9, 99, 199, 77}), 16, 16, "ico");
                },
                16, 16, solid(16, 16, {9, 99, 199, 77})},
        Decoded{"jpeg_is_close_and_opaque",
                [] {
                  return encode(solid(8, 8, {200, 40, 90, 255}), 8, 8, "jpeg", false);
                },
                8, 8, solid(8, 8, {200, 40, 90, 255}), 6},
        Decoded{"gif_first_frame", [] { return kRedGif; }, 1, 1, Bytes{255, 0, 0, 255}},
        Decoded{"gif_frame_smaller_than_canvas", [] { return kPartialFrameGif; }, 2, 1,
                Bytes{255, 0, 0, 255, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  std::function<Bytes()> encoded;
  std::string error_prefix;
};

void PrintTo(const Refused& row, std::ostream* os) { *os << row.name; }

class RefusesInput : public testing::TestWithParam<Refused> {};

TEST_P(RefusesInput, WithAnErrorText) {
  auto image = decode_image(GetParam().encoded());
  ASSERT_FALSE(image) << "decoded " << (*image)->width() << "x" << (*image)->height();
  EXPECT_EQ(image.error().rfind(GetParam().error_prefix, 0), 0u) << image.error();
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusesInput,
    testing::Values(
        Refused{"empty", [] { return Bytes{}; }, "not a decodable image: no bytes were given"},
        Refused{"garbage", [] { return Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'}; },
                "not a decodable image: "},
        Refused{"truncated_png",
                [] {
                  Bytes png = encode(solid(40, 40, {1, 2, 3, 4}), 40, 40, "png");
                  png.resize(png.size() / 2);
                  return png;
                },
                "not a decodable image: the data ends before the image is complete"},
        Refused{"png_claiming_huge_size", [] { return png_claiming(60000, 60000); },
                "image too large: 60000x60000 pixels, at most 67108864 pixels are accepted"},
        Refused{"png_just_over_the_limit", [] { return png_claiming(8193, 8192); },
                "image too large: 8193x8192 pixels"},
        Refused{"bmp_claiming_huge_size", [] { return bmp_claiming(100000, 100000); },
                "image too large: 100000x100000 pixels"}),
    [](const auto& info) { return std::string(info.param.name); });

// The size limit refuses before pixels exist; an image at the limit's edge in one
// dimension still decodes when its pixel count is small.
TEST(DecodeLimit, LongThinImageIsAccepted) {
  auto image = decode_image(encode(solid(8192, 1, {5, 6, 7, 8}), 8192, 1, "png"));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)->width(), 8192u);
  EXPECT_EQ((*image)->rgba().size(), 8192u * 4);
}

}  // namespace
}  // namespace casement
