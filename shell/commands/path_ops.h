// Path arithmetic for the "path" command group and the folders it names. Pure string
// logic on POSIX paths ("/" separated); nothing here touches the file system, the
// environment or a toolkit, so every rule is unit-tested on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace casement::paths {

// Collapses repeated slashes, "." segments and ".." segments that follow a name. A
// relative path keeps leading ".." segments; an absolute one drops them at the root.
// A trailing slash is kept; "" gives ".". Any thread.
std::string normalize(std::string_view path);

// Joins the non-empty parts with "/" and normalizes the result; no non-empty part gives
// ".". An absolute later part does not restart the path. Any thread.
std::string join(const std::vector<std::string>& parts);

// Resolves the parts from right to left until a path is absolute, falling back on `cwd`
// (itself absolute); the result is normalized and has no trailing slash unless it is
// "/". Any thread.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

// The path without its last segment (trailing slashes ignored): "." when there is no
// parent in the text, "/" for the root and its direct children. Any thread.
std::string dirname(std::string_view path);

// The last segment (trailing slashes ignored), with `ext` removed from its end when it
// ends with `ext` and is longer than it; "/" and "" give "". Any thread.
std::string basename(std::string_view path, std::string_view ext = {});

// The text after the last "." of the last segment, without the dot; nullopt when the
// segment has no dot other than a leading one (".bashrc") or is "." / "..". Any thread.
std::optional<std::string> extension(std::string_view path);

bool is_absolute(std::string_view path);

// Folders a page may ask for by number. The numbers are part of the page interface
// (docs/commands.md) and never change.
enum class BaseDirectory : int {
  kAudio = 1,
  kCache = 2,
  kConfig = 3,
  kData = 4,
  kLocalData = 5,
  kDocument = 6,
  kDownload = 7,
  kPicture = 8,
  kPublic = 9,
  kVideo = 10,
  kResource = 11,
  kTemp = 12,
  kAppConfig = 13,
  kAppData = 14,
  kAppLocalData = 15,
  kAppCache = 16,
  kAppLog = 17,
  kDesktop = 18,
  kExecutable = 19,
  kFont = 20,
  kHome = 21,
  kRuntime = 22,
  kTemplate = 23,
};

// Reads an environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// What folder lookup needs from the running system, gathered by the caller.
struct FolderContext {
  EnvLookup env;
  // Reads a whole file (the user folder list "<config home>/user-dirs.dirs"); nullopt
  // when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::string bundle_identifier;  // names the application's own folders
};

// The folder `directory` stands for (a number from the page), or an error a page
// developer can act on: an unknown number, no home folder, a folder this platform
// does not have. Any thread.
cuspira::Result<std::string> base_directory(std::int64_t directory, const FolderContext& context);

}  // namespace casement::paths
