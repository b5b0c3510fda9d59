/*
 * Starts a program in its own process group, polls for its end and clears away the whole group
 * afterwards. The group id equals the child's process id, which is why signals go to the negated
 * id. Waiting reaps the child and stores its status, and later calls answer from that copy.
 * Stopping ends by resetting the id to -1, the mark of an object that owns no process.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace cuspira::e2e {
namespace {

ExitStatus decode(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

// The pointers refer into items, which must outlive the result and stay unchanged. The closing
// null marks the end of the list for posix_spawn.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string ExitStatus::describe() const {
  return exited ? "exit status " + std::to_string(code)
                : "killed by signal " + std::to_string(signal);
}

Environment Environment::current() {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Splits at the first '=' only, so "A=b=c" gives the name A and the value "b=c". Entries
    // without one are dropped.
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env.vars_[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : vars_) out.push_back(k + "=" + v);
  return out;
}

Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                         const Environment& env, const std::string& output_path) {
  if (argv.empty()) return Error{"no program given"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // Must follow the opening of descriptor 1, as it copies it; both outputs then append through the
  // same open file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
  // Zero asks for a new group whose id is the child's own process id.
  posix_spawnattr_setpgroup(&attrs, 0);

  // Local copies, because posix_spawn wants mutable char pointers; they have to live until it
  // returns.
  std::vector<std::string> args = argv, vars = env.entries();
  auto c_args = c_strings(args), c_vars = c_strings(vars);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attrs, c_args.data(), c_vars.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) return Error{"cannot start " + argv[0] + ": " + std::strerror(rc)};
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::move(other.status_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Ends the process held so far, which would otherwise be left running with no owner.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::move(other.status_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<ExitStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  // A process can be reaped only once, so a known status is returned without another waitpid.
  if (status_ || pid_ < 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = decode(raw);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    // Checked after the poll, so a zero timeout still looks once; running() relies on this.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ChildProcess::running() { return pid_ >= 0 && !wait_for_exit(std::chrono::milliseconds(0)); }

// May block for about 13 seconds in the worst case: five after SIGTERM, five after SIGKILL and
// three for the helpers.
void ChildProcess::stop() {
  if (pid_ < 0) return;
  if (!status_) {
    ::kill(-pid_, SIGTERM);
    if (!wait_for_exit(std::chrono::seconds(5))) {
      ::kill(-pid_, SIGKILL);
      wait_for_exit(std::chrono::seconds(5));
    }
  }
  // Helpers the process started (in its group) may outlive it briefly while they
  // finish writing; give them a moment, then end them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Signal 0 delivers nothing and only tests whether the group still has members. This also runs
  // when the process itself had already ended.
  if (::kill(-pid_, 0) == 0) ::kill(-pid_, SIGTERM);
  while (::kill(-pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-pid_, SIGKILL);
  // Makes a second stop() do nothing, while a recorded status stays readable.
  pid_ = -1;
}

}  // namespace cuspira::e2e
