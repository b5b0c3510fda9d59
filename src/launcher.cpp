/*
 * Starts the launcher with posix_spawn and turns the way it ends into a Status. start_launcher
 * checks both strings, lets SpawnSetup prepare the child's streams, descriptors and signals, and
 * returns the pid without waiting. run_launcher builds on it: it waits for that pid and passes the
 * wait status to launcher_exit_status, while open_external only supplies the configured launcher.
 * No state is kept between calls.
 */
#include "src/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "config/settings.h"

extern char** environ;

namespace cuspira {
namespace {

Error errno_error(std::string_view what, int err) {
  return Error{std::string(what) + ": " + std::strerror(err)};
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  // Each init result is kept on its own, so the destructor destroys only what was initialised and
  // prepare() can refuse a half-built setup.
  SpawnSetup() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Null-device streams, no inherited descriptors, default signal handling and an empty
  // signal mask (the event loop may block or catch signals the launcher must not inherit).
  int prepare() {
    if (!attr_ok_ || !actions_ok_) return ENOMEM;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      // The posix_spawn family returns the error number instead of setting errno, so rc is passed
      // up for errno_error to word.
      if (int rc = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0)) {
        return rc;
      }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // File actions run in the order they were added: descriptors 0 to 2 are opened first, then
    // everything from 3 up is closed.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) {
      return rc;
    }
#endif
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    // A signal the parent ignores would stay ignored across exec, so every signal is put back to
    // its default.
    posix_spawnattr_setsigdefault(&attr_, &all);
    // Without these two flags posix_spawn disregards the mask and the default set stored above.
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

}  // namespace

Result<pid_t> start_launcher(std::string_view launcher, std::string_view url_text) {
  // A serialised URL starts with its scheme; anything starting with "-" would be read
  // as an option by the launcher instead of as the address to open.
  if (url_text.starts_with('-')) return Error{"refusing an address that starts with '-'"};
  // A C string ends at its first NUL, so the launcher would otherwise get a shortened address.
  if (launcher.find('\0') != std::string_view::npos ||
      url_text.find('\0') != std::string_view::npos) {
    return Error{"launcher or address contains a NUL byte"};
  }
  SpawnSetup setup;
  if (int rc = setup.prepare()) return errno_error("preparing the launcher", rc);
  // The copies add the terminating NUL a string_view need not have, and argv needs writable
  // characters.
  std::string program(launcher);
  std::string argument(url_text);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `launcher` has to be a path.
  if (int rc = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv, environ)) {
    return errno_error("starting " + program, rc);
  }
  return pid;
}

Status launcher_exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) {
    // A child that calls exit(3) gives "launcher exited with status 3"; one ended by SIGKILL has
    // no exit code and takes the signal branch with 9.
    const int code = WEXITSTATUS(wait_status);
    if (code == 0) return ok_status();
    return Error{"launcher exited with status " + std::to_string(code)};
  }
  if (WIFSIGNALED(wait_status)) {
    return Error{"launcher killed by signal " + std::to_string(WTERMSIG(wait_status))};
  }
  return Error{"launcher ended abnormally"};
}

Status run_launcher(std::string_view launcher, std::string_view url_text) {
  auto child = start_launcher(launcher, url_text);
  if (!child.ok()) return Error{child.error()};
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(*child, &status, 0);
  } while (rc == -1 && errno == EINTR);
  if (rc == -1) return errno_error("waiting for the launcher", errno);
  return launcher_exit_status(status);
}

Status open_external(std::string_view url_text) {
  return run_launcher(settings::launcher(), url_text);
}

}  // namespace cuspira
