// Child processes for the end-to-end driver: start a program with a chosen
// environment and output file, wait for it with a deadline, and stop it (and the
// helpers it started) when a test ends. Used on the test thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace cuspira::e2e {

struct ExitStatus {
  bool exited = false;  // true: ended normally with `code`; false: killed by `signal`
  int code = 0;
  int signal = 0;
  std::string describe() const;
};

// A process environment: starts as a copy of this process's, then edited.
class Environment {
 public:
  static Environment current();
  void set(const std::string& name, const std::string& value) { vars_[name] = value; }
  void unset(const std::string& name) { vars_.erase(name); }
  std::vector<std::string> entries() const;

 private:
  std::map<std::string, std::string> vars_;
};

class ChildProcess {
 public:
  // Starts argv[0] (a path) in a process group of its own, standard input from the null
  // device, standard output and error appended to `output_path`.
  static Result<ChildProcess> spawn(const std::vector<std::string>& argv, const Environment& env,
                                    const std::string& output_path);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Stops the process group if the process is still running.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The exit status once the process has ended within `timeout`, else nothing.
  std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout);
  bool running();
  // SIGTERM to the process group, then SIGKILL after a grace period; reaps the process.
  void stop();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

}  // namespace cuspira::e2e
