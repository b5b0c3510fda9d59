// The "image" command group: images a page makes from RGBA pixels, from encoded bytes or
// from an image file, and reads back. Images live in the application's resource table
// under the id the page receives; everything but `size` runs on worker threads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "shell/command_args.h"
#include "shell/commands/commands.h"
#include "shell/image.h"
#include "shell/image_decode.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;
using nlohmann::json;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kBytesExpected = "expected an array of bytes (whole numbers 0 to 255)";

// A byte from one array item, or nullopt when the item is no whole number 0..255.
std::optional<std::uint8_t> byte_of(const json& item) {
  if (!item.is_number_integer()) return std::nullopt;
  // Unsigned values beyond the signed range read as negative and are refused as well.
  const auto value = item.get<std::int64_t>();
  if (value < 0 || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Bytes from a JSON value: an array of whole numbers 0..255 (what the page's Uint8Array,
// ArrayBuffer and number arrays become) or JSON binary. `key` names it in errors.
cuspira::Result<Bytes> bytes_of(const bridge::Call& call, std::string_view key, const json& value) {
  if (value.is_binary()) return Bytes(value.get_binary().begin(), value.get_binary().end());
  if (!value.is_array()) {
    return invalid_arg(call.command, key,
                       std::string(kBytesExpected) + ", found " + describe_json_type(value));
  }
  Bytes out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto byte = byte_of(value[i]);
    if (!byte) {
      return invalid_arg(call.command, key,
                         std::string(kBytesExpected) + ", found " + value[i].dump() + " at index " +
                             std::to_string(i));
    }
    out.push_back(*byte);
  }
  return out;
}

// The byte list argument `key` of a JSON object body.
cuspira::Result<Bytes> byte_list_arg(const bridge::Call& call, std::string_view key) {
  CommandArgs args(call.command, call.json_body());
  CUSPIRA_TRY(found, args.value(key));
  return bytes_of(call, key, **found);
}

// A side length argument: a whole number from 1 to 4294967295.
cuspira::Result<std::uint32_t> side_arg(const bridge::Call& call, std::string_view key) {
  CommandArgs args(call.command, call.json_body());
  CUSPIRA_TRY(side,
              args.integer_in(key, 1, UINT32_MAX, "expected a whole number from 1 to 4294967295"));
  return static_cast<std::uint32_t>(*side);
}

bridge::InvokeReply added(App& app, cuspira::Result<std::shared_ptr<Image>> image,
                          const std::string& context = "") {
  if (!image) return bridge::InvokeReply::error(context + image.error());
  return bridge::InvokeReply::json(app.resources().add(std::move(*image)));
}

bridge::InvokeReply new_image(App& app, const bridge::Call& call) {
  auto width = side_arg(call, "width");
  if (!width) return bridge::InvokeReply::error(width.error());
  auto height = side_arg(call, "height");
  if (!height) return bridge::InvokeReply::error(height.error());
  if (image_too_large(*width, *height)) {
    return bridge::InvokeReply::error(image_too_large_message(*width, *height));
  }
  auto rgba = byte_list_arg(call, "rgba");
  if (!rgba) return bridge::InvokeReply::error(rgba.error());
  return added(app, Image::from_rgba(std::move(*rgba), *width, *height));
}

// Encoded bytes: the raw request body, the same bytes as a JSON array (how the message
// transport carries a raw body), or the `bytes` argument of a JSON object body.
bridge::InvokeReply image_from_bytes(App& app, const bridge::Call& call) {
  if (const auto* raw = std::get_if<bridge::Bytes>(&call.request.body)) {
    return added(app, decode_image(*raw));
  }
  const json* body = call.json_body();
  auto bytes =
      body && body->is_array() ? bytes_of(call, "bytes", *body) : byte_list_arg(call, "bytes");
  if (!bytes) return bridge::InvokeReply::error(bytes.error());
  return added(app, decode_image(*bytes));
}

// The largest image file from_path reads.
constexpr std::uint64_t kMaxImageFileBytes = 64ull << 20;

// The system's text for an errno value ("No such file or directory"); thread-safe.
std::string errno_text(int error) { return std::generic_category().message(error); }

// Reads `fd` to its end, failing once more than kMaxImageFileBytes arrive (a file may grow
// after it was checked).
cuspira::Result<Bytes> read_all(int fd) {
  Bytes data;
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cuspira::Error{errno_text(errno)};
    if (n == 0) return data;
    if (data.size() + static_cast<std::size_t>(n) > kMaxImageFileBytes) {
      return cuspira::Error{"the file is larger than " + std::to_string(kMaxImageFileBytes) +
                            " bytes, the most an image file may have"};
    }
    data.insert(data.end(), buffer, buffer + n);
  }
}

// Reads all of a regular file of at most kMaxImageFileBytes. The file is opened without
// blocking (a FIFO must not stall the worker) and checked through the open descriptor.
cuspira::Result<Bytes> read_image_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return cuspira::Error{errno_text(errno)};
  struct stat st {};
  cuspira::Result<Bytes> result = cuspira::Error{"not a regular file"};
  if (::fstat(fd, &st) != 0) {
    result = cuspira::Error{errno_text(errno)};
  } else if (S_ISREG(st.st_mode)) {
    result = read_all(fd);
  }
  ::close(fd);
  return result;
}

bridge::InvokeReply image_from_path(App& app, const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  auto path = args.text("path");
  if (!path) return bridge::InvokeReply::error(path.error());
  const std::string context = "image file `" + *path + "`: ";
  if (path->empty() || path->front() != '/') {
    return bridge::InvokeReply::error(context + "the path is relative; give an absolute path");
  }
  if (path->find('\0') != std::string::npos) {
    return bridge::InvokeReply::error(context + "the path contains a NUL character");
  }
  auto bytes = read_image_file(*path);
  if (!bytes) return bridge::InvokeReply::error(context + bytes.error());
  return added(app, decode_image(*bytes), context);
}

cuspira::Result<std::shared_ptr<Image>> image_arg(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(rid, resource_id_arg(call, "rid"));
  return app.resources().get<Image>(*rid, "image");
}

}  // namespace

bridge::CommandTable image_group(App& app) {
  bridge::CommandTable table;
  // Reading a large pixel array or copying pixels out is kept off the main thread.
  table.add_async("new", [&app](const bridge::Call& call) { return new_image(app, call); });
  table.add_async("from_bytes",
                  [&app](const bridge::Call& call) { return image_from_bytes(app, call); });
  table.add_async("from_path",
                  [&app](const bridge::Call& call) { return image_from_path(app, call); });
  table.add_async("rgba", [&app](const bridge::Call& call) {
    auto image = image_arg(app, call);
    if (!image) return bridge::InvokeReply::error(image.error());
    return bridge::InvokeReply::raw((*image)->rgba());
  });
  table.add("size", [&app](const bridge::Call& call) {
    auto image = image_arg(app, call);
    if (!image) return bridge::InvokeReply::error(image.error());
    return bridge::InvokeReply::json(
        {{"width", (*image)->width()}, {"height", (*image)->height()}});
  });
  return table;
}

}  // namespace casement::commands
