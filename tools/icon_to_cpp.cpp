// Build-time tool: decodes a PNG with gdk-pixbuf and writes a C++ source that defines
// the default window icon's raw RGBA bytes (config/default_icon.h).
//
//   icon-to-cpp <in.png> <out.cpp> <width> <height>
//
// Fails (exit status 1, message on standard error) unless the image has exactly the
// given size and every pixel is fully opaque, so a wrong icon stops the build.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

bool decode(const char* path, Pixels& out) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
  if (pixbuf == nullptr) {
    std::fprintf(stderr, "icon-to-cpp: cannot decode %s: %s\n", path,
                 error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return false;
  }
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const guint8* p = data + y * stride + x * channels;
      out.rgba.insert(out.rgba.end(), {p[0], p[1], p[2], has_alpha ? p[3] : guint8{255}});
    }
  }
  g_object_unref(pixbuf);
  return true;
}

bool check(const Pixels& px, int width, int height, const char* path) {
  if (px.width != width || px.height != height) {
    std::fprintf(stderr, "icon-to-cpp: %s is %dx%d, expected %dx%d\n", path, px.width, px.height,
                 width, height);
    return false;
  }
  for (std::size_t i = 3; i < px.rgba.size(); i += 4) {
    if (px.rgba[i] != 255) {
      std::fprintf(stderr, "icon-to-cpp: %s has a pixel that is not fully opaque (#%zu)\n", path,
                   i / 4);
      return false;
    }
  }
  return true;
}

bool write_source(const Pixels& px, const char* path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "// Generated from the 32-pixel icon by tools/icon_to_cpp.cpp; do not edit.\n"
      << "#include \"config/default_icon.h\"\n\n"
      << "namespace cuspira::config::generated {\n\n"
      << "const std::uint32_t kDefaultIconWidth = " << px.width << ";\n"
      << "const std::uint32_t kDefaultIconHeight = " << px.height << ";\n"
      << "const std::uint8_t kDefaultIconRgba[] = {";
  for (std::size_t i = 0; i < px.rgba.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(px.rgba[i]) << ",";
  }
  out << "\n};\n"
      << "const std::size_t kDefaultIconRgbaSize = sizeof(kDefaultIconRgba);\n\n"
      << "}  // namespace cuspira::config::generated\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "icon-to-cpp: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: icon-to-cpp <in.png> <out.cpp> <width> <height>\n");
    return 2;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  Pixels px;
  if (!decode(argv[1], px) || !check(px, width, height, argv[1]) || !write_source(px, argv[2])) {
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
