/*
 * Computes new path texts from old ones and turns a folder number into an absolute path. The
 * cleaning operations split a path into views of the caller's text, cancel segments on a stack and
 * glue the rest together, so that text must outlive the views. For a folder number, base_directory
 * checks the range, requires HOME, fills in the config, data and cache folders and lets
 * system_folder choose. The environment and the user folder list are reached only through the
 * functions in FolderContext, and nothing is remembered between calls.
 */
#include "shell/commands/path_ops.h"

namespace casement::paths {
namespace {

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // `<=` allows one more round at the very end, so a final slash yields a last empty segment:
  // "/a/" gives "", "a", "". An empty path gives one empty segment.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The segments of `path` with "", "." and resolvable ".." removed.
std::vector<std::string_view> clean_segments(std::string_view path, bool absolute) {
  std::vector<std::string_view> stack;
  for (std::string_view seg : segments(path)) {
    if (seg.empty() || seg == ".") continue;
    if (seg != "..") {
      stack.push_back(seg);
    } else if (!stack.empty() && stack.back() != "..") {
      // Only a real name is cancelled. A ".." already kept on the stack is not, so "../.." keeps
      // both segments.
      stack.pop_back();
    } else if (!absolute) {
      // Nothing is left to cancel: "a/../../b" becomes "..", "b", while the absolute "/../b" drops
      // the ".." and leaves "b".
      stack.push_back(seg);
    }
  }
  return stack;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view part : parts) {
    // An empty `out` marks the first part, which works because clean_segments never yields an
    // empty segment. The result has no leading slash; callers add it with rooted.
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// The size check keeps the root: "///" becomes "/", and "" stays "".
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

namespace {

// "/" + body, written out so that GCC 12's optimiser does not warn about the library's
// own copy (its -Wrestrict false positive on `"/" + std::string`).
std::string rooted(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 1);
  out += '/';
  out += body;
  return out;
}

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  // Both facts are taken from the original text, because cleaning removes the empty segments that
  // carry them.
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::string body = joined(clean_segments(path, absolute));
  // All segments cancelled out: "/.." gives "/", "a/.." gives "." and "a/../" gives "./".
  if (body.empty()) return std::string(absolute ? "/" : trailing ? "./" : ".");
  if (trailing) body += '/';
  return absolute ? rooted(body) : body;
}

namespace {

// A folder named by a setting: normalized, without trailing slashes, when `value` is an
// absolute path; nullopt for no value or a relative one.
std::optional<std::string> absolute_folder(std::string_view value) {
  if (!is_absolute(value)) return std::nullopt;
  // The view points into the temporary string from normalize, which lives until the end of this
  // statement, so the copy must be made here.
  return std::string(without_trailing_slashes(normalize(value)));
}

// The folder an environment variable names (relative values are invalid and ignored).
std::optional<std::string> env_folder(const FolderContext& context, std::string_view var) {
  // `env` is called without a check and must be set, unlike `read_file`, which may be empty.
  auto value = context.env(var);
  return value ? absolute_folder(*value) : std::nullopt;
}

}  // namespace

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += '/';
    text += part;
  }
  // Normalizing also removes slashes doubled by the loop: "a" and "/b" make "a//b", then "a/b".
  return text.empty() ? "." : normalize(text);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string text;
  // Parts are put in front until the text is absolute: "/a", "/b", "c" grows from "c" to "/b/c"
  // and never reaches "/a".
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(text); ++it) {
    // Without this skip, an empty part before "b" would make "/b", which looks absolute and would
    // end the loop too early.
    if (it->empty()) continue;
    text = text.empty() ? *it : *it + "/" + text;
  }
  if (!is_absolute(text)) text = std::string(cwd) + "/" + text;
  // Cleaning drops the slash left after `cwd` when no part was usable. The leading slash is added
  // here in any case, so `cwd` must be absolute.
  return rooted(joined(clean_segments(text, true)));
}

std::string dirname(std::string_view path) {
  path = without_trailing_slashes(path);
  if (path.empty()) return ".";
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  // An empty parent means that only leading slashes came before the name, as in "/a", so the
  // parent is the root.
  return parent.empty() ? "/" : std::string(parent);
}

std::string basename(std::string_view path, std::string_view ext) {
  path = without_trailing_slashes(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The name must be longer than `ext`, so ".txt" with ext ".txt" stays ".txt" instead of becoming
  // empty.
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
    name.remove_suffix(ext.size());
  }
  return std::string(name);
}

std::optional<std::string> extension(std::string_view path) {
  std::string name = basename(path);
  // Without this check, the second dot of ".." would count as the start of an empty extension.
  if (name == "." || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

namespace {

// The value of `key` (e.g. "XDG_DESKTOP_DIR") in a user-dirs.dirs text with "$HOME"
// expanded; nullopt when absent or malformed.
std::optional<std::string> user_dir_entry(std::string_view file, std::string_view key,
                                          std::string_view home) {
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The key must be followed at once by an equals sign and a quote, so a longer key with the
    // same start, or a line beginning with "#", does not match. The first matching line decides
    // the answer, even if its value is unusable.
    if (!line.starts_with(key) || line.substr(key.size()).rfind("=\"", 0) != 0) continue;
    std::string_view value = line.substr(key.size() + 2);
    std::size_t quote = value.find('"');
    if (quote == std::string_view::npos) return std::nullopt;
    value = value.substr(0, quote);
    if (value.starts_with("$HOME")) {
      std::string_view rest = value.substr(5);
      // Only the whole variable name is expanded; "$HOMEWORK/x" is refused. With home "/home/ann",
      // "$HOME/Music" gives "/home/ann/Music".
      if (!rest.empty() && rest.front() != '/') return std::nullopt;
      return absolute_folder(std::string(home) + std::string(rest));
    }
    return absolute_folder(value);
  }
  return std::nullopt;
}

struct Homes {
  std::string home, config, data, cache;
};

// An XDG base folder: the variable when it holds an absolute path (relative values are
// invalid and ignored), otherwise the default below the home folder.
std::string xdg_home(const FolderContext& context, std::string_view var, const std::string& home,
                     std::string_view fallback) {
  // `fallback` is appended as it stands, so it must begin with a slash.
  return env_folder(context, var).value_or(home + std::string(fallback));
}

struct UserDir {
  BaseDirectory directory;
  std::string_view key;
  std::string_view fallback;  // below the home folder when the list has no entry
};

// system_folder searches this table for a number that has no case of its own, so a user folder
// needs a row here and no case there.
constexpr UserDir kUserDirs[] = {
    {BaseDirectory::kAudio, "XDG_MUSIC_DIR", "/Music"},
    {BaseDirectory::kDocument, "XDG_DOCUMENTS_DIR", "/Documents"},
    {BaseDirectory::kDownload, "XDG_DOWNLOAD_DIR", "/Downloads"},
    {BaseDirectory::kPicture, "XDG_PICTURES_DIR", "/Pictures"},
    {BaseDirectory::kPublic, "XDG_PUBLICSHARE_DIR", "/Public"},
    {BaseDirectory::kVideo, "XDG_VIDEOS_DIR", "/Videos"},
    {BaseDirectory::kDesktop, "XDG_DESKTOP_DIR", "/Desktop"},
    {BaseDirectory::kTemplate, "XDG_TEMPLATES_DIR", "/Templates"},
};

// A missing reader, an unreadable list and an absent or unusable entry all end in the default
// below the home folder.
std::string user_dir(const FolderContext& context, const Homes& homes, const UserDir& entry) {
  std::optional<std::string> file;
  if (context.read_file) file = context.read_file(homes.config + "/user-dirs.dirs");
  if (file) {
    if (auto found = user_dir_entry(*file, entry.key, homes.home)) return *found;
  }
  return homes.home + std::string(entry.fallback);
}

cuspira::Result<std::string> system_folder(BaseDirectory directory, const FolderContext& context,
                                           const Homes& homes) {
  const std::string& id = context.bundle_identifier;
  switch (directory) {
    case BaseDirectory::kCache:
      return homes.cache;
    case BaseDirectory::kConfig:
      return homes.config;
    case BaseDirectory::kData:
    case BaseDirectory::kLocalData:
      return homes.data;
    case BaseDirectory::kAppConfig:
      return homes.config + "/" + id;
    case BaseDirectory::kAppData:
    case BaseDirectory::kAppLocalData:
      return homes.data + "/" + id;
    case BaseDirectory::kAppCache:
      return homes.cache + "/" + id;
    case BaseDirectory::kAppLog:
      // The state folder is worked out here, not kept in Homes, since no other case needs it. Home
      // "/home/ann" and id "demo" give "/home/ann/.local/state/demo/logs" by default.
      return xdg_home(context, "XDG_STATE_HOME", homes.home, "/.local/state") + "/" + id + "/logs";
    case BaseDirectory::kHome:
      return homes.home;
    case BaseDirectory::kFont:
      return homes.data + "/fonts";
    case BaseDirectory::kExecutable:
      return xdg_home(context, "XDG_BIN_HOME", homes.home, "/.local/bin");
    case BaseDirectory::kTemp:
      return env_folder(context, "TMPDIR").value_or("/tmp");
    case BaseDirectory::kRuntime:
      // There is no default for this folder, so without a usable variable the answer is an error.
      if (auto runtime = env_folder(context, "XDG_RUNTIME_DIR")) return *runtime;
      return cuspira::Error{"the runtime folder is unknown: XDG_RUNTIME_DIR is not set"};
    case BaseDirectory::kResource:
      return cuspira::Error{"the resource folder is unknown: the program ships no resources"};
    default:
      for (const UserDir& entry : kUserDirs) {
        if (entry.directory == directory) return user_dir(context, homes, entry);
      }
  }
  return cuspira::Error{"unknown directory"};
}

}  // namespace

cuspira::Result<std::string> base_directory(std::int64_t directory, const FolderContext& context) {
  // Compared at 64 bits before the cast to the int-based enum; otherwise 4294967297 would narrow
  // to 1 and pass as kAudio. A new last enumerator needs this bound and the message changed.
  if (directory < static_cast<std::int64_t>(BaseDirectory::kAudio) ||
      directory > static_cast<std::int64_t>(BaseDirectory::kTemplate)) {
    return cuspira::Error{"unknown directory " + std::to_string(directory) +
                          ": expected a number from 1 to 23"};
  }
  auto home = env_folder(context, "HOME");
  // Required before the folder is chosen, so even kTemp, which does not use the home folder, fails
  // without it.
  if (!home) {
    return cuspira::Error{"the home folder is unknown: HOME is not set to an absolute path"};
  }
  Homes homes;
  homes.home = *home;
  homes.config = xdg_home(context, "XDG_CONFIG_HOME", homes.home, "/.config");
  homes.data = xdg_home(context, "XDG_DATA_HOME", homes.home, "/.local/share");
  homes.cache = xdg_home(context, "XDG_CACHE_HOME", homes.home, "/.cache");
  return system_folder(static_cast<BaseDirectory>(directory), context, homes);
}

}  // namespace casement::paths
