// Image decoding with gdk-pixbuf's loaders, fed from memory. A loader reports the image's
// size before it allocates any pixels, so oversized images are refused at that point.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/image_decode.h"

namespace casement {

namespace {

// Bytes handed to the loader per write, so that the size check runs early.
constexpr std::size_t kChunk = 64 * 1024;

// What the loader reported while it ran: the size it announced, whether that was
// refused, and which pixel rows it finished (a loader leaves rows it never got data for
// blank without failing, so a truncated file shows up as rows never finished).
struct LoadState {
  int width = 0;
  int height = 0;
  bool refused = false;
  std::vector<bool> rows_done;
  std::size_t rows_left = 0;
};

// "size-prepared": remembers the size; an oversized image is asked to shrink to nothing,
// which makes the loaders stop before they allocate.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<LoadState*>(data);
  check->width = width;
  check->height = height;
  if (image_too_large(width, height)) {
    check->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// "area-prepared": the pixbuf exists; its rows are all still to come.
void on_area_prepared(GdkPixbufLoader* loader, gpointer data) {
  auto* state = static_cast<LoadState*>(data);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  const int height = pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0;
  state->rows_done.assign(static_cast<std::size_t>(std::max(height, 0)), false);
  state->rows_left = state->rows_done.size();
}

// "area-updated": rows y .. y + height - 1 hold decoded pixels now.
void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* state = static_cast<LoadState*>(data);
  const std::size_t end =
      std::min(state->rows_done.size(), static_cast<std::size_t>(std::max(y + height, 0)));
  for (std::size_t row = static_cast<std::size_t>(std::max(y, 0)); row < end; ++row) {
    if (!state->rows_done[row]) {
      state->rows_done[row] = true;
      --state->rows_left;
    }
  }
}

cuspira::Error undecodable(GError* error) {
  std::string reason = error && error->message ? error->message : "the data is not an image";
  if (error) g_error_free(error);
  return cuspira::Error{"not a decodable image: " + reason};
}

// Straight RGBA rows from a pixbuf of 8-bit RGB or RGBA (gdk-pixbuf keeps alpha
// unpremultiplied); RGB gets opaque alpha.
std::vector<std::uint8_t> to_rgba(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* dst = out.data();
  for (int y = 0; y < height; ++y) {
    const guint8* src = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x, src += channels, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = channels == 4 ? src[3] : 255;
    }
  }
  return out;
}

cuspira::Result<std::shared_ptr<Image>> image_of(GdkPixbuf* pixbuf) {
  if (!pixbuf) return undecodable(nullptr);
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (image_too_large(width, height)) return cuspira::Error{image_too_large_message(width, height)};
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    return cuspira::Error{"not a decodable image: unsupported pixel layout"};
  }
  return Image::from_rgba(to_rgba(pixbuf), static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height));
}

// Feeds `encoded` to `loader`; stops at the first failure or refusal.
cuspira::Status feed(GdkPixbufLoader* loader, std::span<const std::uint8_t> encoded,
                     const LoadState& check) {
  for (std::size_t at = 0; at < encoded.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, encoded.size() - at);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, encoded.data() + at, n, &error);
    if (check.refused) {
      if (error) g_error_free(error);
      return cuspira::Error{image_too_large_message(check.width, check.height)};
    }
    if (!written) return undecodable(error);
  }
  return cuspira::ok_status();
}

}  // namespace

cuspira::Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> encoded) {
  if (encoded.empty()) return cuspira::Error{"not a decodable image: no bytes were given"};
  LoadState check;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &check);
  g_signal_connect(loader, "area-prepared", G_CALLBACK(on_area_prepared), &check);
  g_signal_connect(loader, "area-updated", G_CALLBACK(on_area_updated), &check);
  cuspira::Status fed = feed(loader, encoded, check);
  GError* error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  cuspira::Result<std::shared_ptr<Image>> result = cuspira::Error{""};
  if (!fed) {
    if (error) g_error_free(error);
    result = cuspira::Error{fed.error()};
  } else if (check.refused) {
    if (error) g_error_free(error);
    result = cuspira::Error{image_too_large_message(check.width, check.height)};
  } else if (!closed) {
    result = undecodable(error);
  } else if (check.rows_left > 0 || check.rows_done.empty()) {
    result = cuspira::Error{"not a decodable image: the data ends before the image is complete"};
  } else {
    result = image_of(gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
  return result;
}

}  // namespace casement

namespace casement {

std::vector<std::uint8_t> encode_png(const Image& image) {
  GBytes* pixels = g_bytes_new(image.rgba().data(), image.rgba().size());
  const auto width = static_cast<int>(image.width());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, width,
                                                static_cast<int>(image.height()), width * 4);
  g_bytes_unref(pixels);
  std::vector<std::uint8_t> out;
  gchar* buffer = nullptr;
  gsize size = 0;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    out.assign(buffer, buffer + size);
    g_free(buffer);
  }
  g_object_unref(pixbuf);
  return out;
}

}  // namespace casement
