// Start-up and memory of the program against the floor: a bare GTK 4 + WebKitGTK 6.0
// program (bare_webview.c) that loads the same page from the same stand-in web app.
//
// Each round starts both, in alternating order, each with a fresh profile, and takes:
//   exec -> navigation start  the stand-in's arrival time of the page request
//   exec -> first paint       the page's first-contentful-paint entry (wall clock)
//   UI process PSS            /proc/<pid>/smaps_rollup, `--settle` seconds after paint
//   tree PSS                  the same summed over the process and all its descendants
//   UI anonymous              the UI process's anonymous memory (part of its PSS)
//   network / web process     when the engine's first network and web processes started,
//                             after the UI process (10 ms ticks): where start-up goes
// and prints the medians of each side and the median (min-max) of the per-round ratios.
//
// Run it under a display, a D-Bus session and with port 80 free, as the end-to-end tests:
//   tests/e2e/run-e2e.sh build/bench/startup/cuspira_startup_bench [--rounds N] [--settle S]
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/run_support.h"

namespace {

namespace fs = std::filesystem;
using cuspira::e2e::ChildProcess;
using cuspira::e2e::Environment;
using cuspira::e2e::read_json_lines;
using nlohmann::json;

constexpr const char* kPage = "http://app.cuspira.localhost/";
constexpr const char* kPageHost = "app.cuspira.localhost";

double now_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Fields of /proc/<pid>/smaps_rollup in KiB ("Pss", "Anonymous", ...); empty when gone.
std::map<std::string, long> rollup(pid_t pid) {
  std::map<std::string, long> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || line.find("kB") == std::string::npos) continue;
    out[line.substr(0, colon)] = std::strtol(line.c_str() + colon + 1, nullptr, 10);
  }
  return out;
}

// What /proc/<pid>/stat tells of a process: its name, its parent and when it started
// (clock ticks after boot).
struct Stat {
  std::string name;
  pid_t parent = -1;
  unsigned long long start_ticks = 0;
};

Stat stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Stat out;
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return out;
  out.name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  rest >> state >> out.parent;
  // Fields 5 to 21 lie between the parent and the start time (field 22).
  std::string skipped;
  for (int field = 5; field <= 21; ++field) rest >> skipped;
  rest >> out.start_ticks;
  return out;
}

pid_t parent_of(pid_t pid) { return stat_of(pid).parent; }

// `root` and every process below it.
std::set<pid_t> tree_of(pid_t root) {
  std::map<pid_t, pid_t> parents;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (end && *end == '\0' && pid > 0) parents[static_cast<pid_t>(pid)] = parent_of(pid);
    }
    closedir(dir);
  }
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (tree.count(parent) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

struct Sample {
  double nav_ms = 0, paint_ms = 0, ui_pss_mib = 0, tree_pss_mib = 0, ui_anon_mib = 0;
  // From the UI process's start to the engine's first network and web process starts
  // (clock-tick resolution, 10 ms): where the time before the navigation goes.
  double network_ms = 0, web_ms = 0;
  std::string paint_how;
};

struct Bench {
  fs::path dir;
  std::string program, bare, standin;
  int settle_s = 5;
  std::optional<ChildProcess> server;
  int runs = 0;

  bool start_server() {
    auto child = cuspira::e2e::start_standin(standin, "startup", dir / "standin",
                                             {"--tls-port", "0"}, dir / "standin.out");
    if (!child.ok()) {
      std::fprintf(stderr, "%s\n", child.error().c_str());
      return false;
    }
    server.emplace(std::move(child).value());
    return true;
  }

  std::optional<Sample> run(bool bare_side) {
    const fs::path profile = dir / ("run-" + std::to_string(++runs));
    const Environment env = cuspira::e2e::profile_environment(profile);
    const fs::path logs = dir / "standin";
    const std::size_t requests_before = read_json_lines(logs / "requests.jsonl").size();
    const std::size_t reports_before = read_json_lines(logs / "reports.jsonl").size();

    std::vector<std::string> argv = {bare_side ? bare : program};
    if (bare_side) argv.emplace_back(kPage);
    const double exec_us = now_us();
    auto child = ChildProcess::spawn(argv, env, (profile / "output.txt").string());
    if (!child.ok()) {
      std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), child.error().c_str());
      return std::nullopt;
    }
    ChildProcess process = std::move(child).value();

    std::optional<json> painted;
    for (int i = 0; i < 3000 && !painted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto reports = read_json_lines(logs / "reports.jsonl");
      for (std::size_t k = reports_before; k < reports.size(); ++k) {
        if (reports[k]["report"].value("kind", "") == "painted") painted = reports[k]["report"];
      }
    }
    if (!painted) {
      std::fprintf(stderr, "%s: no paint report within 30 s (see %s)\n", argv[0].c_str(),
                   profile.c_str());
      return std::nullopt;
    }
    Sample s;
    s.paint_ms = ((*painted)["at"].get<double>() * 1000.0 - exec_us) / 1000.0;
    s.paint_how = (*painted).value("how", "");
    const auto requests = read_json_lines(logs / "requests.jsonl");
    for (std::size_t k = requests_before; k < requests.size(); ++k) {
      if (requests[k].value("host", "") == kPageHost && requests[k].value("path", "") == "/") {
        s.nav_ms = (requests[k]["at_us"].get<double>() - exec_us) / 1000.0;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle_s));
    const pid_t pid = process.pid();
    const auto ui = rollup(pid);
    s.ui_pss_mib = ui.count("Pss") ? ui.at("Pss") / 1024.0 : 0;
    s.ui_anon_mib = ui.count("Anonymous") ? ui.at("Anonymous") / 1024.0 : 0;
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const unsigned long long ui_start = stat_of(pid).start_ticks;
    for (pid_t p : tree_of(pid)) {
      const auto r = rollup(p);
      if (r.count("Pss")) s.tree_pss_mib += r.at("Pss") / 1024.0;
      const Stat st = stat_of(p);
      const double after_ms = static_cast<double>(st.start_ticks - ui_start) * tick_ms;
      double* first = st.name.starts_with("WebKitNetwork")   ? &s.network_ms
                      : st.name.starts_with("WebKitWebProc") ? &s.web_ms
                                                             : nullptr;
      if (first && (*first == 0 || after_ms < *first)) *first = after_ms;
    }
    process.stop();
    return s;
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string configured(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  int settle = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--settle")
      settle = std::max(0, std::atoi(argv[i + 1]));
  }
  char templ[] = "/tmp/cuspira-startup-XXXXXX";
  if (!mkdtemp(templ)) {
    std::perror("mkdtemp");
    return 1;
  }
  Bench bench;
  bench.dir = templ;
  bench.program = configured("CUSPIRA_BENCH_PROGRAM", CUSPIRA_BENCH_PROGRAM);
  bench.bare = configured("CUSPIRA_BENCH_BARE", CUSPIRA_BENCH_BARE);
  bench.standin = configured("CUSPIRA_BENCH_STANDIN", CUSPIRA_BENCH_STANDIN);
  bench.settle_s = settle;
  if (!bench.start_server()) {
    std::fprintf(stderr, "files kept in %s\n", templ);
    return 1;
  }

  struct Metric {
    const char* name;
    double Sample::*field;
  };
  const Metric metrics[] = {
      {"exec -> navigation start (ms)", &Sample::nav_ms},
      {"exec -> first paint (ms)", &Sample::paint_ms},
      {"UI process PSS (MiB)", &Sample::ui_pss_mib},
      {"UI process anonymous (MiB)", &Sample::ui_anon_mib},
      {"tree PSS (MiB)", &Sample::tree_pss_mib},
      {"UI start -> network process (ms)", &Sample::network_ms},
      {"UI start -> web process (ms)", &Sample::web_ms},
  };
  std::vector<Sample> ours, floor;
  std::set<std::string> paint_sources;
  for (int r = 0; r < rounds; ++r) {
    std::optional<Sample> a, b;
    if (r % 2 == 0) {
      a = bench.run(false);
      b = bench.run(true);
    } else {
      b = bench.run(true);
      a = bench.run(false);
    }
    if (!a || !b) return 1;
    ours.push_back(*a);
    floor.push_back(*b);
    paint_sources.insert(a->paint_how);
    paint_sources.insert(b->paint_how);
    std::fprintf(stderr, "round %d: program %.0f/%.0f ms %.1f MiB, bare %.0f/%.0f ms %.1f MiB\n",
                 r + 1, a->nav_ms, a->paint_ms, a->ui_pss_mib, b->nav_ms, b->paint_ms,
                 b->ui_pss_mib);
  }

  std::printf("%d rounds, alternating; memory %d s after paint; paint from:", rounds, settle);
  for (const auto& how : paint_sources) std::printf(" %s", how.c_str());
  std::printf("\n\n%-32s %12s %12s %14s %18s\n", "", "program", "bare", "ratio median",
              "ratio min - max");
  for (const Metric& m : metrics) {
    std::vector<double> a, b, ratio;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      a.push_back(ours[i].*m.field);
      b.push_back(floor[i].*m.field);
      if (floor[i].*m.field > 0) ratio.push_back(ours[i].*m.field / (floor[i].*m.field));
    }
    const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
    std::printf("%-32s %12.1f %12.1f %14.3f %8.3f - %7.3f\n", m.name, median(a), median(b),
                median(ratio), ratio.empty() ? 0 : *lo, ratio.empty() ? 0 : *hi);
  }
  std::error_code ignored;
  fs::remove_all(bench.dir, ignored);
  return 0;
}
