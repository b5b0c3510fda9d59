#include "tests/e2e/e2e_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace cuspira::e2e {
namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so `CUSPIRA_E2E_PROGRAM=` still gives the built-in path.
std::string configured(const char* env_name, const char* built_in) {
  const char* v = std::getenv(env_name);
  return v != nullptr && *v != '\0' ? v : built_in;
}

// mkdtemp replaces the X's in place, hence the mutable string. An empty path means failure; SetUp
// asserts on it and TearDown takes it as nothing to clean up.
fs::path make_run_dir() {
  std::string pattern = (fs::temp_directory_path() / "cuspira-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

// The command goes through a shell, so `method_and_args` must bring its own quoting, as
// activate_action does. Errors from gdbus come back mixed into the returned text and its exit
// status is dropped; callers have to judge by the text.
std::string gdbus_call(std::string_view object_path, std::string_view method_and_args) {
  const std::string command = "gdbus call --session --dest " + std::string(kAppBusName) +
                              " --object-path " + std::string(object_path) + " --method " +
                              std::string(method_and_args) + " 2>&1";
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "popen failed";
  // A line longer than the buffer arrives in several pieces, which the appending joins again.
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

// Only for actions without a parameter: `[]` is the empty parameter list and `{}` the empty
// platform data of the GTK call. The single quotes keep the shell from reading the brackets.
std::string activate_action(std::string_view action) {
  return gdbus_call(kAppObjectPath,
                    "org.gtk.Actions.Activate '" + std::string(action) + "' '[]' '{}'");
}

// The program is checked before the display, so a build without it skips instead of failing for
// want of an X server. GoogleTest runs TearDown even after a skip or a failed assertion here, so
// each member may still be empty there.
void DesktopE2eTest::SetUp() {
  program_path_ = configured("CUSPIRA_E2E_PROGRAM", CUSPIRA_E2E_PROGRAM);
  if (program_path_.empty()) GTEST_SKIP() << "no end-to-end program was built";
  auto x = XSession::open();
  ASSERT_TRUE(x.ok()) << x.error() << " (run the driver under xvfb-run)";
  x_ = std::move(x).value();
  run_dir_ = make_run_dir();
  ASSERT_FALSE(run_dir_.empty()) << "cannot make a temporary folder";
  profile_dir_ = run_dir_ / "profile";
  standin_dir_ = run_dir_ / "standin";
  for (const char* sub : {"home", "data", "cache", "config", "state"}) {
    fs::create_directories(profile_dir_ / sub);
  }
  fs::create_directories(standin_dir_);
}

void DesktopE2eTest::TearDown() {
  if (program_) program_->stop();
  if (standin_) standin_->stop();
  program_.reset();
  standin_.reset();
  // After the program, so nothing else lives under it.
  if (window_manager_) window_manager_->stop();
  window_manager_.reset();
  if (run_dir_.empty()) return;
  // Whatever the program handed to the launcher (a browser, a mail program) draws as the
  // user's environment says, never with the variables the program set for its own drawing.
  for (const nlohmann::json& call : launcher_calls()) {
    // A record without a `drawing` field counts as an empty list and passes.
    EXPECT_EQ(call.value("drawing", nlohmann::json::array()), nlohmann::json::array())
        << "a launch inherited the program's drawing variables: " << call.dump();
  }
  // This comes after the launcher check on purpose: a failure found there also keeps the folder.
  if (HasFailure()) {
    std::cerr << "end-to-end files kept in " << run_dir_ << "\n"
              << "program output (tail):\n"
              << program_output_tail() << "\n";
  } else {
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // fail a passed test.
    std::error_code ignored;
    fs::remove_all(run_dir_, ignored);
  }
}

void DesktopE2eTest::start_window_manager() {
  constexpr const char* kWindowManager = "/usr/bin/openbox";
  ASSERT_TRUE(fs::exists(kWindowManager))
      << kWindowManager << " is missing; scripts/install-deps.sh installs it";
  x_->forget_window_manager();
  auto wm = ChildProcess::spawn({kWindowManager, "--sm-disable"}, Environment::current(),
                                (run_dir_ / "window-manager.out").string());
  ASSERT_TRUE(wm) << wm.error();
  window_manager_.emplace(std::move(*wm));
  // The wait has no early way out: a window manager that exits at once is noticed only after the
  // full ten seconds.
  auto running = poll_until<bool>(std::chrono::milliseconds(10000), [&]() -> std::optional<bool> {
    if (x_->window_manager_running()) return true;
    return std::nullopt;
  });
  ASSERT_TRUE(running) << "the window manager did not start";
}

// Does nothing unless the screenshot folder is named in the environment. An `id` of 0 takes the
// whole screen: `import -window root '<dir>/<name>.png'`.
void DesktopE2eTest::screenshot(std::uint64_t id, const std::string& name) {
  const char* dir = std::getenv("CUSPIRA_E2E_SCREENSHOTS");
  if (!dir) return;
  const std::string command =
      "import -window " + (id ? std::to_string(id) : "root") + " '" + dir + "/" + name + ".png'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

void DesktopE2eTest::start_standin(const std::string& scenario,
                                   const std::vector<std::string>& extra) {
  // The namespace is spelled out because this method hides the free function of the same name.
  auto child = e2e::start_standin(configured("CUSPIRA_E2E_STANDIN", CUSPIRA_E2E_STANDIN), scenario,
                                  standin_dir_, extra, run_dir_ / "standin.out");
  ASSERT_TRUE(child.ok()) << child.error();
  standin_.emplace(std::move(child).value());
}

void DesktopE2eTest::stop_standin() {
  if (standin_) standin_->stop();
  standin_.reset();
}

void DesktopE2eTest::restart_standin(const std::string& scenario,
                                     const std::vector<std::string>& extra) {
  stop_standin();
  ++standin_runs_;
  std::error_code ignored;
  for (const char* log : {"requests.jsonl", "reports.jsonl"}) {
    fs::rename(standin_dir_ / log,
               standin_dir_ / (std::string(log) + ".run" + std::to_string(standin_runs_)), ignored);
  }
  start_standin(scenario, extra);
}

// Also used for second launches, which must share the running program's profile to count as the
// same user's. NO_AT_BRIDGE keeps GTK from connecting to the accessibility bus.
Environment DesktopE2eTest::program_environment() const {
  Environment env = profile_environment(profile_dir_);
  env.set("CUSPIRA_E2E_LAUNCHER_LOG", (run_dir_ / "launcher.jsonl").string());
  env.set("NO_AT_BRIDGE", "1");
  return env;
}

// `extra_env` is applied last and so overrides the common settings. Each start gets its own output
// file, `program-1.out` for the first.
void DesktopE2eTest::start_program(
    const std::vector<std::pair<std::string, std::string>>& extra_env) {
  Environment env = program_environment();
  for (const auto& [k, v] : extra_env) env.set(k, v);
  ++program_runs_;
  const auto output = run_dir_ / ("program-" + std::to_string(program_runs_) + ".out");
  auto child = ChildProcess::spawn({program_path_}, env, output.string());
  ASSERT_TRUE(child.ok()) << child.error();
  program_.emplace(std::move(child).value());
}

std::vector<nlohmann::json> DesktopE2eTest::reports() const {
  return read_json_lines(standin_dir_ / "reports.jsonl");
}

// After a timeout the test is marked failed and an empty object returned, so callers can go on
// looking up values. A body with `thrown` also fails the test but is still returned.
nlohmann::json DesktopE2eTest::report_of(std::string_view kind) {
  auto report = wait_for_report(kind);
  if (!report) {
    ADD_FAILURE() << "no " << kind << " report";
    return nlohmann::json::object();
  }
  const nlohmann::json& body = (*report)["report"];
  EXPECT_FALSE(body.contains("thrown")) << body.dump();
  return body;
}

nlohmann::json DesktopE2eTest::run_scenario(const std::string& scenario, std::string_view kind) {
  start_standin(scenario);
  start_program();
  return report_of(kind);
}

// Reads the output of the first start only, whereas program_output() follows the latest one.
std::vector<std::string> DesktopE2eTest::output_lines_starting(std::string_view prefix) const {
  std::ifstream in(run_dir_ / "program-1.out");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // With position 0, rfind compares at the line's start alone, which makes it a prefix test.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<nlohmann::json> DesktopE2eTest::requests() const {
  return read_json_lines(standin_dir_ / "requests.jsonl");
}

// Without `path`, every request to `host` matches. The path is compared whole and the query is a
// separate field, so `/auth/callback` also finds a request that carried `code=1`.
std::vector<nlohmann::json> DesktopE2eTest::requests_for(
    std::string_view host, std::optional<std::string_view> path) const {
  std::vector<nlohmann::json> out;
  for (auto& r : requests()) {
    if (r.value("host", "") == host && (!path || r.value("path", "") == *path)) {
      out.push_back(r);
    }
  }
  return out;
}

std::vector<nlohmann::json> DesktopE2eTest::launcher_calls() const {
  return read_json_lines(run_dir_ / "launcher.jsonl");
}

// One string per launch. A launch with two arguments becomes `<2 arguments>`, so a comparison with
// an expected address fails and shows why.
std::vector<std::string> DesktopE2eTest::launched() const {
  std::vector<std::string> out;
  for (const nlohmann::json& call : launcher_calls()) {
    const nlohmann::json& args = call.value("args", nlohmann::json::array());
    out.push_back(args.size() == 1 ? args[0].get<std::string>()
                                   : "<" + std::to_string(args.size()) + " arguments>");
  }
  return out;
}

// Any launch logged so far ends the wait, including one from before the call.
bool DesktopE2eTest::wait_for_launched(std::chrono::milliseconds timeout) const {
  return poll_until<bool>(timeout,
                          [&]() -> std::optional<bool> {
                            if (launcher_calls().empty()) return std::nullopt;
                            return true;
                          })
      .has_value();
}

// Gives the first matching report whose `seq` is above `after_seq`; passing the `seq` of a report
// already seen waits for the next one. A record without `seq` reads as 0 and cannot match, as no
// unsigned number is below 0.
std::optional<nlohmann::json> DesktopE2eTest::wait_for_report(std::string_view kind,
                                                              std::chrono::milliseconds timeout,
                                                              std::uint64_t after_seq) {
  return poll_until<nlohmann::json>(
      timeout,
      [&]() -> std::optional<nlohmann::json> {
        for (auto& r : reports()) {
          // The object check must precede the lookup of `kind`, because value() throws on JSON
          // that is not an object.
          if (r.value("seq", std::uint64_t{0}) > after_seq && r.contains("report") &&
              r["report"].is_object() && r["report"].value("kind", "") == kind) {
            return r;
          }
        }
        return std::nullopt;
      },
      [&] { return program_ended(); });
}

std::vector<WindowInfo> DesktopE2eTest::program_windows() {
  if (!program_) return {};
  return x_->visible_windows(program_->pid());
}

// Waits for exactly one window; while two are visible it keeps waiting.
std::optional<WindowInfo> DesktopE2eTest::wait_for_window(std::chrono::milliseconds timeout) {
  return poll_until<WindowInfo>(
      timeout,
      [&]() -> std::optional<WindowInfo> {
        auto list = program_windows();
        if (list.size() == 1) return list.front();
        return std::nullopt;
      },
      [&] { return program_ended(); });
}

// Waits until five looks in a row, 100 ms apart, show the size of the look before. Widths 800,
// 900, 900, 900, 900, 900, 900 count 0, 0, 1, 2, 3, 4, 5. Position is not compared. After ten
// seconds the last look is returned even if the size still changes, and it is empty if the window
// was gone by then.
std::optional<WindowInfo> DesktopE2eTest::settled_window(std::uint64_t id) {
  std::optional<WindowInfo> last;
  int stable = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && stable < 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::optional<WindowInfo> now;
    for (const auto& w : program_windows()) {
      if (w.id == id) now = w;
    }
    const bool same = now && last && now->width == last->width && now->height == last->height;
    stable = same ? stable + 1 : 0;
    last = now;
  }
  return last;
}

// The timeout applies to each of the two waits, so the call can take twice as long. Empty means
// that no single window came up, the close request failed or the program did not end in time.
std::optional<ExitStatus> DesktopE2eTest::close_and_wait(std::chrono::milliseconds timeout) {
  auto window = wait_for_window(timeout);
  if (!window) return std::nullopt;
  if (!x_->request_close(window->id).ok()) return std::nullopt;
  return program_->wait_for_exit(timeout);
}

// Also true before the first start, so waits that use it do not sit out their timeout without a
// program.
bool DesktopE2eTest::program_ended() { return !program_ || !program_->running(); }

std::string DesktopE2eTest::program_output() const {
  const auto output = run_dir_ / ("program-" + std::to_string(program_runs_) + ".out");
  std::ifstream in(output);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string DesktopE2eTest::program_output_tail() const {
  std::string all = program_output();
  return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

// Returns the offset just past the match, to be passed as `from` for the next occurrence: a
// five-letter text found at 10 gives 15. Offsets hold for one start only, as the next start writes
// a new file.
std::optional<std::size_t> DesktopE2eTest::wait_for_output(std::string_view text,
                                                           std::chrono::milliseconds timeout,
                                                           std::size_t from) {
  return poll_until<std::size_t>(
      timeout,
      [&]() -> std::optional<std::size_t> {
        const std::string all = program_output();
        if (from > all.size()) return std::nullopt;
        const auto at = all.find(text, from);
        if (at == std::string::npos) return std::nullopt;
        return at + text.size();
      },
      [&] { return program_ended(); });
}

namespace {

struct WebProcess {
  pid_t pid;
  double age_seconds;
};

// The web content processes (WebKitWebProcess) below `root`, from /proc/<pid>/stat:
// "pid (comm) state ppid ... starttime ..." (start time in clock ticks since boot, the
// 22nd field).
std::vector<WebProcess> web_processes_below(pid_t root) {
  // Read once, before the scan, so a process born during the scan gets an age near or below zero
  // and still counts as young.
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::pair<std::string, double>> info;  // name, age
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // The name may itself contain spaces or parentheses, so the fields are counted from the last
    // `)`. A process that ended meanwhile leaves the line empty and is skipped.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    pid_t ppid = 0;
    rest >> field >> ppid;
    // State and parent were fields 3 and 4; dropping 5 to 21 leaves the start time next.
    for (int skip = 5; skip <= 21; ++skip) rest >> field;
    double start = 0;
    rest >> start;
    const pid_t pid = std::stoi(name);
    children[ppid].push_back(pid);
    // With an uptime of 500 s and 100 ticks a second, a start at 49800 ticks gives an age of 2 s.
    info[pid] = {stat.substr(open + 1, close - open - 1), uptime - start / ticks};
  }
  std::vector<WebProcess> out;
  // The walk needs the complete parent table, since /proc may list a child before its parent. It
  // covers descendants at any depth, because other processes can stand between the program and its
  // web processes.
  std::vector<pid_t> todo = {root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    for (pid_t child : children[pid]) {
      todo.push_back(child);
      // The kernel keeps 15 bytes of the name.
      if (info[child].first.starts_with("WebKitWebProces")) {
        out.push_back({child, info[child].second});
      }
    }
  }
  return out;
}

}  // namespace

// Returns how many processes were signalled, without waiting for them to go. With no web process
// found it returns 0 at once, and after ten seconds it kills even those that are still young.
int DesktopE2eTest::kill_web_processes() {
  if (!program_) return 0;
  // The engine ends the whole program when a web process dies while it is still being
  // started (before it has reported itself through the sandbox); that is not the crash
  // these tests play, so the kill waits until every web process has run for a second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<WebProcess> found = web_processes_below(program_->pid());
  while (std::chrono::steady_clock::now() < deadline &&
         std::any_of(found.begin(), found.end(),
                     [](const WebProcess& p) { return p.age_seconds < 1.0; })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    found = web_processes_below(program_->pid());
  }
  int killed = 0;
  for (const WebProcess& p : found) {
    if (::kill(p.pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

// The oldest process is taken as the first. /proc shows the environment a process was started
// with, as entries ended by NUL, so a value may contain line breaks.
std::vector<std::string> DesktopE2eTest::first_web_process_environment() {
  if (!program_) return {};
  const std::vector<WebProcess> found = web_processes_below(program_->pid());
  const auto oldest = std::max_element(
      found.begin(), found.end(),
      [](const WebProcess& a, const WebProcess& b) { return a.age_seconds < b.age_seconds; });
  if (oldest == found.end()) return {};
  std::ifstream in("/proc/" + std::to_string(oldest->pid) + "/environ");
  std::vector<std::string> entries;
  for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
  return entries;
}

}  // namespace cuspira::e2e
