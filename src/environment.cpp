/*
 * Works out how the program copes with a session bus socket that is gone, a cache folder that is
 * unwritable or nearly full, and a data folder that refuses writes. Callers pass in the
 * environment lookup, the socket test and the folder state, and get back decisions, paths and
 * message texts to act on. Both cache decisions judge the folder through cache_fault, so the
 * shader cache and the runtime folder follow the same limit.
 */
#include "src/environment.h"

#include <cerrno>
#include <cstdio>

namespace cuspira::environment {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes, so "%2Ftmp" becomes "/tmp". One malformed escape voids the whole value.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // Both digits must exist: "%2F" passes with i = 0 and size 3, while "a%2" fails with i = 1, as
    // 1 + 2 reaches the size.
    if (i + 2 >= value.size()) return std::nullopt;
    const int hi = hex_digit(value[i + 1]), lo = hex_digit(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Keeps empty parts, so "a;;b" gives three and an empty text gives one. The parts are views into
// `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// An unset, empty or relative path counts as no path, which lets the callers fall through to their
// next choice.
bool absolute(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/';
}

}  // namespace

std::optional<std::string> address_value(std::string_view entry, std::string_view key) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Splitting comes before unescaping, so an escaped comma (%2C) stays part of its value. In
  // "unix:path=/run/x,guid=ab" the key "path" gives "/run/x". The first matching key wins, and a
  // value with a bad escape looks the same as a missing key.
  for (std::string_view pair : split(entry.substr(colon + 1), ',')) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != key) continue;
    return unescape(pair.substr(eq + 1));
  }
  return std::nullopt;
}

BusAddressCheck check_bus_address(std::string_view address,
                                  const std::function<bool(const std::string&)>& socket_exists) {
  BusAddressCheck check;
  std::string kept;
  for (std::string_view entry : split(address, ';')) {
    if (entry.empty()) continue;
    if (entry.starts_with("unix:")) {
      // Only an entry with a readable path can be found missing. A unix entry without one, such as
      // "unix:abstract=b", is kept, as are other transports.
      if (auto path = address_value(entry, "path"); path && !socket_exists(*path)) {
        check.missing.push_back(std::move(*path));
        continue;
      }
    }
    if (!kept.empty()) kept.push_back(';');
    kept.append(entry);
  }
  if (check.missing.empty()) return check;
  check.acts = true;
  // `address` stays unset when no entry is left, and the message below tells the two cases apart
  // by that. With "unix:path=/a;unix:abstract=b" and no socket at /a, the address becomes
  // "unix:abstract=b".
  if (!kept.empty()) check.address = kept;
  std::string paths;
  for (const auto& p : check.missing) paths += (paths.empty() ? "" : ", ") + p;
  check.line = std::string(kLinePrefix) + "the session bus socket " + paths + " does not exist; " +
               (check.address ? "using the rest of " + std::string(kBusAddressVariable)
                              : "starting without the session bus") +
               " for this run";
  return check;
}

std::optional<std::string> shader_cache_folder(
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  // The shader cache's own variable wins over the general cache folder, but only when it holds an
  // absolute path.
  if (auto dir = lookup(kShaderCacheDir); absolute(dir)) return dir;
  return user_cache_folder(lookup);
}

std::optional<std::string> user_cache_folder(
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  if (auto xdg = lookup("XDG_CACHE_HOME"); absolute(xdg)) return xdg;
  if (auto home = lookup("HOME"); absolute(home)) {
    // Avoids a double slash: "/home/u" and "/home/u/" both give "/home/u/.cache".
    return *home + (home->back() == '/' ? "" : "/") + ".cache";
  }
  return std::nullopt;
}

namespace {

// Why the cache folder cannot take writes ("cannot be written", "is nearly full (...)"),
// or "" when it can.
std::string cache_fault(const CacheFolderState& state) {
  if (!state.writable) return "cannot be written";
  // An unknown amount of free space is no fault, and exactly kCacheMinFreeBytes still passes.
  if (state.free_bytes && *state.free_bytes < kCacheMinFreeBytes) {
    return "is nearly full (" + human_size(*state.free_bytes) + " free)";
  }
  return "";
}

}  // namespace

ShaderCacheCheck check_shader_cache(bool user_chose, const std::optional<CacheFolderState>& state) {
  ShaderCacheCheck check;
  // A choice made by the user is left alone, and without a known folder state there is nothing to
  // judge.
  if (user_chose || !state) return check;
  const std::string why = cache_fault(*state);
  if (why.empty()) return check;
  check.disable = true;
  check.line = std::string(kLinePrefix) + "the cache folder " + state->folder + " " + why +
               "; the GL shader disk cache is off for this run";
  return check;
}

bool needs_private_runtime_folder(const std::optional<std::string>& runtime_dir,
                                  const std::optional<CacheFolderState>& cache) {
  // A usable runtime folder settles the matter whatever state the cache is in; an unknown cache
  // state also gives false.
  if (absolute(runtime_dir) || !cache) return false;
  return !cache_fault(*cache).empty();
}

// Meant for a cache that has a fault, as when needs_private_runtime_folder returned true; for a
// healthy one cache_fault is empty and the sentence would lack its reason.
std::string runtime_folder_line(const CacheFolderState& cache, std::string_view made) {
  return std::string(kLinePrefix) + std::string(kRuntimeDirVariable) +
         " is not set and the cache folder " + cache.folder + " " + cache_fault(cache) +
         "; runtime files go to " + std::string(made) + " for this run";
}

// Sorts errno values by what the user can be told; an exceeded quota counts as a full disk.
StorageFault storage_fault(int error_number) {
  switch (error_number) {
    case 0:
      return StorageFault::kNone;
    case ENOSPC:
    case EDQUOT:
      return StorageFault::kFull;
    case EROFS:
      return StorageFault::kReadOnly;
    case EACCES:
    case EPERM:
      return StorageFault::kDenied;
    default:
      return StorageFault::kOther;
  }
}

std::optional<std::string> data_folder(
    const std::function<std::optional<std::string>(std::string_view)>& lookup,
    std::string_view bundle_identifier) {
  std::string base;
  if (auto xdg = lookup("XDG_DATA_HOME"); absolute(xdg)) {
    base = *xdg;
  } else if (auto home = lookup("HOME"); absolute(home)) {
    base = *home + (home->back() == '/' ? "" : "/") + ".local/share";
  } else {
    return std::nullopt;
  }
  // back() is valid here because absolute() has ruled out an empty base. "/data" and "/data/" both
  // lead to "/data/" plus the identifier.
  if (base.back() != '/') base.push_back('/');
  return base + std::string(bundle_identifier);
}

std::string storage_notice(std::string_view product_name, std::string_view folder,
                           StorageFault fault) {
  std::string why;
  switch (fault) {
    case StorageFault::kFull:
      why = "the disk is full";
      break;
    case StorageFault::kReadOnly:
      why = "the folder is read-only";
      break;
    case StorageFault::kDenied:
      why = "it is not allowed to write there";
      break;
    // kNone shares the general wording, so the sentence stays complete for every listed fault.
    case StorageFault::kNone:
    case StorageFault::kOther:
      why = "writing there fails";
      break;
  }
  return std::string(product_name) + " cannot save sign-ins and settings in " +
         std::string(folder) + " because " + why + ".";
}

std::optional<StorageReport> storage_report(std::string_view line) {
  // The database library's and the system's words for a write that failed; matched
  // anywhere in the line, as the engine's processes prefix them with their own names.
  struct Words {
    std::string_view words;
    StorageFault fault;
  };
  static constexpr Words kWords[] = {
      {"database or disk is full", StorageFault::kFull},
      {"No space left on device", StorageFault::kFull},
      {"Disk quota exceeded", StorageFault::kFull},
      {"attempt to write a readonly database", StorageFault::kReadOnly},
      {"Read-only file system", StorageFault::kReadOnly},
      {"disk I/O error", StorageFault::kOther},
      {"unable to open database file", StorageFault::kOther},
  };
  // Table order decides when a line holds several phrases, not their position in the line. The
  // match is case-sensitive, and the report carries the table's phrase and not the whole line.
  for (const auto& [words, fault] : kWords) {
    if (line.find(words) != std::string_view::npos) return StorageReport{fault, words};
  }
  return std::nullopt;
}

std::string storage_line(std::string_view folder, StorageFault fault, std::string_view detail) {
  std::string what;
  switch (fault) {
    case StorageFault::kFull:
      what = "is full";
      break;
    case StorageFault::kReadOnly:
      what = "is read-only";
      break;
    case StorageFault::kDenied:
      what = "may not be written";
      break;
    case StorageFault::kNone:
    case StorageFault::kOther:
      what = "cannot be written";
      break;
  }
  return std::string(kLinePrefix) + "the data folder " + std::string(folder) + " " + what + " (" +
         std::string(detail) + "); sign-ins and settings made now will not be kept";
}

std::string human_size(std::uint64_t bytes) {
  // Large enough for the longest result: the highest 64-bit count gives "17179869183.9 GiB".
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024ull * 1024) {
    std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(bytes / 1024));
  } else {
    // Tenths, rounded down, so a size under a limit never reads as the limit.
    const bool gib = bytes >= 1024ull * 1024 * 1024;
    const std::uint64_t unit = gib ? 1024ull * 1024 * 1024 : 1024ull * 1024;
    // Dividing by unit / 1024 first keeps the multiplication by 10 from overflowing. For 1572864
    // bytes: 1572864 / 1024 = 1536, times 10 is 15360, over 1024 is 15, printed as "1.5 MiB". One
    // byte under 100 MiB gives 999, so "99.9 MiB".
    const auto tenths = static_cast<unsigned long long>(bytes / (unit / 1024) * 10 / 1024);
    std::snprintf(text, sizeof text, "%llu.%llu %s", tenths / 10, tenths % 10, gib ? "GiB" : "MiB");
  }
  return text;
}

}  // namespace cuspira::environment
