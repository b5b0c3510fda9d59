/*
 * Looks at the process's environment and the file system, hands what it sees to the decision
 * functions of src/environment.h, and carries out their answers. At start-up check_environment may
 * change environment variables and then tests the data folder by really writing to it; a fault
 * found there is kept in one static, which storage_notice turns into the window's sentence. That
 * static is written only during this check, so it needs no lock. Later probes repeat the same
 * write test but return their result to the caller and leave the static alone.
 */
#include "src/lib/startup_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "src/environment.h"

namespace cuspira::startup {
namespace {

// Returns a copy, so the value outlives a later setenv. A variable that is set but empty gives an
// empty string, not nullopt.
std::optional<std::string> lookup(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// Whether anything is at `path`; a path that cannot be looked at (permissions) counts
// as there, so only a socket that is certainly gone is dropped.
bool path_exists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

// The folder, or its nearest existing parent (the one the driver would create it in).
std::optional<environment::CacheFolderState> observe_cache_folder(const std::string& folder) {
  std::string at = folder;
  struct stat st;
  // Climbs one component at a time: with only "/home/u" present, "/home/u/.cache/x" goes to
  // "/home/u/.cache" and then "/home/u", whose state is reported under the original folder name.
  // An error other than ENOENT, or a relative path with no slash left, ends in no answer.
  while (::stat(at.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::nullopt;
    const std::size_t slash = at.find_last_of('/');
    if (slash == std::string::npos || at == "/") return std::nullopt;
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  environment::CacheFolderState state;
  state.folder = folder;
  state.writable = ::access(at.c_str(), W_OK) == 0;
  struct statvfs vfs;
  if (::statvfs(at.c_str(), &vfs) == 0) {
    if (vfs.f_flag & ST_RDONLY) state.writable = false;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast comes
    // first so that the product is computed in 64 bits.
    state.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }
  return state;
}

// What the data folder check found; set once, before any other thread exists.
struct StorageFinding {
  std::string folder;
  environment::StorageFault fault;
};
std::optional<StorageFinding>& storage_finding() {
  static std::optional<StorageFinding> finding;
  return finding;
}

// Creates `folder` (and its parents) for this user only.
int make_folders(const std::string& folder) {
  // Starts at 1 to skip the leading slash: "/a/b" makes "/a" at position 2 and "/a/b" at position
  // 4.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  // mkdir also answers EEXIST when the name belongs to a plain file, so only this stat proves that
  // the result is a folder.
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Creates the folder, then writes, syncs and removes a probe file in it: 0 when all of
// that worked, else the first errno.
int probe_folder(const std::string& folder) {
  if (int error = make_folders(folder)) return error;
  const std::string probe = folder + "/" + std::string(environment::kProbeFileName);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  const std::string bytes(environment::kProbeBytes, '\n');
  std::size_t written = 0;
  // A write may take only part of the bytes, for instance when the disk is nearly full; the loop
  // goes on until the rest is written or an errno says why not.
  while (error == 0 && written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  // Without the sync, data could sit in the page cache and a failure to store it would go unseen.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  // Runs after a failed write too, so no partial probe stays behind; the earlier error is still
  // the one returned.
  if (::unlink(probe.c_str()) != 0 && error == 0) error = errno;
  return error;
}

// Used only by check_environment, which runs before the filter is installed, so these lines go
// straight to standard error.
void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

void check_environment() {
  namespace env = environment;
  if (auto address = lookup(env::kBusAddressVariable)) {
    auto bus = env::check_bus_address(*address, path_exists);
    if (bus.acts) {
      const std::string name(env::kBusAddressVariable);
      if (bus.address) {
        ::setenv(name.c_str(), bus.address->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
      say(bus.line);
    }
  }
  // Presence alone counts as the user's choice, whatever the value.
  const bool user_chose = lookup(env::kShaderCacheDisable).has_value();
  std::optional<env::CacheFolderState> cache;
  if (auto folder = env::shader_cache_folder(lookup)) cache = observe_cache_folder(*folder);
  if (auto shader = env::check_shader_cache(user_chose, cache); shader.disable) {
    ::setenv(std::string(env::kShaderCacheDisable).c_str(), "true", 1);
    ::setenv(std::string(env::kGlslCacheDisable).c_str(), "true", 0);
    say(shader.line);
  }
  std::optional<env::CacheFolderState> user_cache;
  if (auto folder = env::user_cache_folder(lookup)) user_cache = observe_cache_folder(*folder);
  if (env::needs_private_runtime_folder(lookup(env::kRuntimeDirVariable), user_cache)) {
    // A relative or empty TMPDIR is passed over in favour of /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string made = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/" +
                       std::string(env::kRuntimeFolderTemplate);
    // mkdtemp replaces the template's ending inside `made`, so afterwards the string holds the
    // real path. If it fails, the variable stays as it was.
    if (::mkdtemp(made.data())) {  // mode 0700
      ::setenv(std::string(env::kRuntimeDirVariable).c_str(), made.c_str(), 1);
      say(env::runtime_folder_line(*user_cache, made));
    }
  }
  if (auto folder = env::data_folder(lookup, settings::bundle_identifier())) {
    const int error = probe_folder(*folder);
    if (const auto fault = env::storage_fault(error); fault != env::StorageFault::kNone) {
      say(env::storage_line(*folder, fault, std::strerror(error)));
      // With a finding stored, setup_main_window shows the notice at once and does not start the
      // periodic watch.
      storage_finding() = StorageFinding{*folder, fault};
    }
  }
}

std::optional<StorageProblem> probe_data_folder(std::string_view product_name) {
  namespace env = environment;
  auto folder = env::data_folder(lookup, settings::bundle_identifier());
  if (!folder) return std::nullopt;
  // Waits for the disk, which is why watch_data_folder calls this on a worker.
  const int error = probe_folder(*folder);
  const auto fault = env::storage_fault(error);
  if (fault == env::StorageFault::kNone) return std::nullopt;
  return StorageProblem{env::storage_line(*folder, fault, std::strerror(error)),
                        env::storage_notice(product_name, *folder, fault)};
}

std::optional<StorageProblem> reported_storage_problem(const environment::StorageReport& report,
                                                       std::string_view product_name) {
  namespace env = environment;
  auto folder = env::data_folder(lookup, settings::bundle_identifier());
  if (!folder) return std::nullopt;
  // Touches no disk: the report's kind stands where a probe would put the strerror text.
  return StorageProblem{env::storage_line(*folder, report.fault, report.kind),
                        env::storage_notice(product_name, *folder, report.fault)};
}

bool storage_failed_at_start() { return storage_finding().has_value(); }

std::optional<std::string> storage_notice(std::string_view product_name) {
  const auto& finding = storage_finding();
  if (!finding) return std::nullopt;
  return environment::storage_notice(product_name, finding->folder, finding->fault);
}

}  // namespace cuspira::startup
