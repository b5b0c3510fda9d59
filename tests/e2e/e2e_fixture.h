// The end-to-end test fixture: runs the end-to-end build of the program against the
// stand-in web app under the test's X display, with a private profile (HOME and XDG
// folders) per test, and reads back what happened: the stand-in's request log and page
// reports, the launcher stub's calls, the program's windows and its exit status.
//
// Every wait is bounded (kWait), so a hung program fails the test instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/run_support.h"
#include "tests/e2e/x11_windows.h"

namespace cuspira::e2e {

inline constexpr std::chrono::milliseconds kWait{30000};
inline constexpr std::string_view kAppRoot = "http://app.cuspira.localhost/";
// The program's application id on the D-Bus session and the object its actions and
// menus are exported on.
inline constexpr std::string_view kAppBusName = "localhost.cuspira.desktop";
inline constexpr std::string_view kAppObjectPath = "/localhost/cuspira/desktop";

// A command's answer as the pages record it (their `e2e.settle`): {ok: true, value} or
// {ok: false, error}.
inline nlohmann::json ok(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }
inline nlohmann::json failed(const std::string& error) { return {{"ok", false}, {"error", error}}; }
// The answer to a command the page is not allowed to call.
inline nlohmann::json refused(std::string_view command) {
  return failed("Command " + std::string(command) + " not allowed by ACL");
}
// The error text of an argument the command does not accept.
inline std::string bad_args(std::string_view key, std::string_view command,
                            std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

// Runs `gdbus call` on the program's application (`kAppBusName`) at `object_path` and
// returns what it printed, standard error included ("()\n" for a call that answers
// nothing).
std::string gdbus_call(std::string_view object_path, std::string_view method_and_args);
// Activates the application action `action` the way a desktop shell or a remote menu
// does.
std::string activate_action(std::string_view action);

// Polls `probe` every 50 ms until it gives a value, `timeout` passes, or `give_up`
// (when given) turns true; the probe always runs once more after giving up.
template <typename T>
std::optional<T> poll_until(std::chrono::milliseconds timeout,
                            const std::function<std::optional<T>()>& probe,
                            const std::function<bool()>& give_up = {});

class DesktopE2eTest : public testing::Test {
 protected:
  // Skips the test when no program path is configured; makes the test's folders.
  void SetUp() override;
  // Stops whatever still runs; keeps the folders of a failed test and prints where.
  void TearDown() override;

  // Starts the stand-in (on port 80, the web app's port) showing `scenario` at "/";
  // `extra` options go on its command line (e.g. "--hang").
  void start_standin(const std::string& scenario, const std::vector<std::string>& extra = {});
  // Restarts the stand-in with another page at "/", for the next start of the program.
  // The logs so far are set aside, so reports() and requests() start empty again.
  void restart_standin(const std::string& scenario, const std::vector<std::string>& extra = {});
  // Stops the stand-in; the web app is unreachable until it is started again.
  void stop_standin();
  // Starts the program with the test's profile; extra variables go into its environment.
  void start_program(const std::vector<std::pair<std::string, std::string>>& extra_env = {});
  // The program start_program runs, and the environment it gives it (without extras):
  // the test's profile, the launcher stub's log, the X display.
  const std::string& program_path() const { return program_path_; }
  // Makes the next start_program run another build of the program.
  void use_program(std::string path) { program_path_ = std::move(path); }
  Environment program_environment() const;

  // The first report of `kind` whose sequence number is above `after_seq`. Stops
  // early when the program has ended.
  std::optional<nlohmann::json> wait_for_report(std::string_view kind,
                                                std::chrono::milliseconds timeout = kWait,
                                                std::uint64_t after_seq = 0);
  std::vector<nlohmann::json> reports() const;
  // The body of the report `kind` (waiting for it; a report that carries "thrown" fails
  // the test), or an empty object when none came.
  nlohmann::json report_of(std::string_view kind);
  // Starts the stand-in on `scenario` and the program, and returns report_of(kind).
  nlohmann::json run_scenario(const std::string& scenario, std::string_view kind);
  // The lines of the program's first run's output (standard output and error) that start
  // with `prefix`.
  std::vector<std::string> output_lines_starting(std::string_view prefix) const;
  std::vector<nlohmann::json> requests() const;
  // Requests for `host` (and `path`, when given) in arrival order.
  std::vector<nlohmann::json> requests_for(std::string_view host,
                                           std::optional<std::string_view> path = {}) const;
  // The launcher stub's calls: each {"args": [...], "hex": [...]}.
  std::vector<nlohmann::json> launcher_calls() const;
  // The argument of every launcher call, in call order ("<N arguments>" for a call that
  // did not get exactly one).
  std::vector<std::string> launched() const;
  // Waits until the launcher stub was called at least once; false when it was not within
  // `timeout`. The launcher runs apart from the page, so its call can come after the
  // page's own report.
  bool wait_for_launched(std::chrono::milliseconds timeout = kWait) const;

  // What the program wrote to standard output and error in its latest run.
  std::string program_output() const;
  // Waits until the latest run's output holds `text` at or after offset `from`; the
  // offset just past it, or nothing. Stops early when the program has ended.
  std::optional<std::size_t> wait_for_output(std::string_view text,
                                             std::chrono::milliseconds timeout = kWait,
                                             std::size_t from = 0);
  // SIGKILLs every web content process (WebKitWebProcess) among the program's
  // descendants, as a crash would end it, once each has run for a second (the engine
  // cannot survive one dying while it starts); how many there were.
  int kill_web_processes();
  // The environment the oldest web content process among the program's descendants was
  // started with ("NAME=value" entries, as the process got them); empty when there is none.
  std::vector<std::string> first_web_process_environment();

  // The program's viewable windows.
  std::vector<WindowInfo> program_windows();
  // Waits until the program shows exactly one viewable window and returns it. Stops
  // early when the program has ended.
  std::optional<WindowInfo> wait_for_window(std::chrono::milliseconds timeout = kWait);
  // The window `id` once its size has stopped changing (after a resize request).
  std::optional<WindowInfo> settled_window(std::uint64_t id);
  // Closes the program's window like a user and waits for the program to end.
  std::optional<ExitStatus> close_and_wait(std::chrono::milliseconds timeout = kWait);

  // Starts a window manager (openbox) on the test's display and waits until it has taken
  // over the screen; it stops after the program, at the end of the test.
  void start_window_manager();

  // Saves a picture of window `id` (0: the whole screen) as <name>.png in the folder
  // CUSPIRA_E2E_SCREENSHOTS names, when it names one (for people; no test reads it).
  void screenshot(std::uint64_t id, const std::string& name);

  XSession& x() { return *x_; }
  ChildProcess& program() { return *program_; }
  const std::filesystem::path& run_dir() const { return run_dir_; }
  // The program's profile: its HOME and XDG folders are home/, data/, cache/, config/,
  // state/.
  const std::filesystem::path& profile_dir() const { return profile_dir_; }

 private:
  std::string program_output_tail() const;
  bool program_ended();

  std::filesystem::path run_dir_, profile_dir_, standin_dir_;
  std::string program_path_;
  std::unique_ptr<XSession> x_;
  std::optional<ChildProcess> standin_, program_, window_manager_;
  int program_runs_ = 0;
  int standin_runs_ = 0;
};

template <typename T>
std::optional<T> poll_until(std::chrono::milliseconds timeout,
                            const std::function<std::optional<T>()>& probe,
                            const std::function<bool()>& give_up) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const bool last = std::chrono::steady_clock::now() >= deadline || (give_up && give_up());
    if (auto v = probe()) return v;
    if (last) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace cuspira::e2e
