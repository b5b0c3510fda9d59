// The program's start-up: assembles the application out of the window shell, its three
// components, the built-in configuration and the setup hook, then hands the main thread
// to the event loop. Every fatal step goes through a seam so tests can drive it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "config/app_config.h"
#include "shell/app.h"

namespace cuspira::startup {

// The start-up thread that builds the configuration.
inline constexpr std::size_t kConfigThreadStackSize = 8 * 1024 * 1024;  // 8,388,608 bytes
inline constexpr const char* kConfigThreadName = "gen-config";          // at most 15 chars

// Fatal messages and the status of the configuration failure. The configuration's
// failure is kConfigFailure + ": " + its error (for a base URL that does not parse,
// "REMOTE_URL must parse: " and the parser's error).
inline constexpr std::string_view kThreadFailure = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kConfigFailure = "failed to create the generated configuration";
inline constexpr int kConfigFailureStatus = 101;
inline constexpr std::string_view kRunFailure = "error while running the application: ";
inline constexpr std::string_view kSetupFailure = "Failed to setup app: ";
inline constexpr std::string_view kInvokeKeyFailure = "failed to generate the invoke key: ";
inline constexpr int kFatalStatus = 1;

// Runs `body` on a new thread with the given stack size and name and joins it. Fails
// (with the reason) only when the thread cannot be created. Main thread.
using ThreadRunner =
    std::function<Status(std::size_t stack_size, const char* name, std::function<void()> body)>;

// How the built application ended.
struct RunOutcome {
  enum class Kind { kExited, kBuildFailed, kSetupFailed };
  Kind kind = Kind::kExited;
  int exit_code = 0;  // for kExited
  std::string error;  // for the failures
};

// Builds the application from the builder and the configuration and runs its loop.
// Main thread.
using AppRunner = std::function<RunOutcome(casement::AppBuilder builder, config::AppConfig config,
                                           int argc, char** argv)>;

// The replaceable steps of start-up. Defaults are the production ones.
struct Seams {
  std::function<Result<std::string>()> make_invoke_key;
  std::function<void(casement::AppBuilder&)> register_components;
  ThreadRunner run_on_thread;
  std::function<Result<config::AppConfig>()> build_config;
  casement::SetupHook setup_hook;
  AppRunner run_app;
};

Seams default_seams();

// What start-up ends with: the process's exit status and the text for standard error
// ("" when there is nothing to say).
struct Exit {
  int status = 0;
  std::string message;
};

// The real thread runner: a pthread with `stack_size` bytes of stack named `name`.
Status run_on_new_thread(std::size_t stack_size, const char* name, std::function<void()> body);

// The default application runner: AppBuilder::build, then App::run.
RunOutcome build_and_run(casement::AppBuilder builder, config::AppConfig config, int argc,
                         char** argv);

// Registers the program's components, in order: "shell", "deep-link", "updater".
void register_components(casement::AppBuilder& builder);

// Runs the whole start-up with the given seams and reports how the process must end.
// Main thread. `argv` carries the URLs the operating system delivers.
Exit start(const Seams& seams, int argc, char** argv);

// Start-up with the given seams; writes the message, if any, as one line to standard
// error and ends the process with the status. Never returns. Main thread.
[[noreturn]] void run_with(const Seams& seams, int argc, char** argv);

// The program's entry: run_with(default_seams(), ...). Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace cuspira::startup
