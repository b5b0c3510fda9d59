#include "tests/e2e/run_support.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace cuspira::e2e {

namespace fs = std::filesystem;

Environment profile_environment(const fs::path& profile) {
  Environment env = Environment::current();
  for (const char* sub : {"home", "data", "cache", "config", "state"}) {
    fs::create_directories(profile / sub);
  }
  env.set("HOME", (profile / "home").string());
  env.set("XDG_DATA_HOME", (profile / "data").string());
  env.set("XDG_CACHE_HOME", (profile / "cache").string());
  env.set("XDG_CONFIG_HOME", (profile / "config").string());
  env.set("XDG_STATE_HOME", (profile / "state").string());
  env.set("GDK_BACKEND", "x11");
  env.set("GSETTINGS_BACKEND", "memory");
  env.unset("WAYLAND_DISPLAY");
  return env;
}

std::vector<nlohmann::json> read_json_lines(const fs::path& file) {
  std::vector<nlohmann::json> out;
  // A missing file reads as no lines, so a caller may poll before the first record is written.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

Result<ChildProcess> start_standin(const std::string& standin, const std::string& scenario,
                                   const fs::path& log_dir, const std::vector<std::string>& extra,
                                   const fs::path& output) {
  fs::create_directories(log_dir);
  const fs::path ready = log_dir / "ready";
  // A `ready` left by an earlier run in the same folder would end the wait before this server
  // listens.
  fs::remove(ready);
  std::vector<std::string> argv = {standin,     "--port",        "80", "--scenario", scenario,
                                   "--log-dir", log_dir.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto child = ChildProcess::spawn(argv, Environment::current(), output.string());
  if (!child.ok()) return Error{"cannot start the stand-in: " + child.error()};
  ChildProcess process = std::move(child).value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 20 ms; a child that exits early, as it does when it cannot listen, ends the wait
  // without using up the 10 s.
  while (!fs::exists(ready) && process.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!fs::exists(ready) || !process.running()) {
    return Error{"the stand-in did not start (port 80 taken?); see " + output.string()};
  }
  return process;
}

}  // namespace cuspira::e2e
