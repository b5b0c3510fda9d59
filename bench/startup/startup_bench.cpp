// Start-up and memory of the program against the floor: a bare GTK 4 + WebKitGTK 6.0
// program (bare_webview.c) with the toolkit's and the engine's defaults, as a user's own
// bare program would run, loading the same page from the same stand-in web app. Beside
// them, for information: the bare program drawing on the CPU as the program does on a
// machine without a GPU (`bare_webview --software`: the toolkit's cairo renderer, no GL
// compositing in the engine), which shows what the program itself adds on that path; and,
// where Debian's Chromium is installed, its `--app` window on the same page.
//
// Two kinds of start, each in its own set of rounds:
//   cold  every start with a fresh profile
//   warm  every start with the profile its side kept from an earlier, unmeasured start
// Each round starts every side, in alternating order, and takes:
//   exec -> navigation start  the stand-in's arrival time of the page request
//   exec -> first paint       the page's first-contentful-paint entry (wall clock)
//   UI process PSS            /proc/<pid>/smaps_rollup, `--settle` seconds after paint
//   tree PSS                  the same summed over the process and all its descendants
//   UI anonymous              the UI process's anonymous memory (part of its PSS)
//   network / web process     when the engine's first network and web processes started,
//                             after the UI process (10 ms ticks): where start-up goes
// and prints, per kind of start, the medians of each side and the median (min-max) of the
// per-round ratios program / bare (and program / bare on the CPU, program / Chromium).
//
// Run it under a display, a D-Bus session and with port 80 free, as the end-to-end tests:
//   tests/e2e/run-e2e.sh build/bench/startup/cuspira_startup_bench [--rounds N] [--settle S]
//       [--only cold|warm] [--no-chromium] [--no-bare-software]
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
  std::string chromium;  // empty: not measured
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

  enum class Side { kProgram, kBare, kBareSoftware, kChromium };

  // One start of `side`. `profile` empty: a fresh one.
  std::optional<Sample> run(Side side, fs::path profile = {}) {
    const fs::path out_dir = dir / ("run-" + std::to_string(++runs));
    fs::create_directories(out_dir);
    if (profile.empty()) profile = out_dir / "profile";
    const Environment env = cuspira::e2e::profile_environment(profile);
    const fs::path logs = dir / "standin";
    const std::size_t requests_before = read_json_lines(logs / "requests.jsonl").size();
    const std::size_t reports_before = read_json_lines(logs / "reports.jsonl").size();

    std::vector<std::string> argv;
    switch (side) {
      case Side::kProgram:
        argv = {program};
        break;
      case Side::kBare:
        argv = {bare, kPage};
        break;
      case Side::kBareSoftware:
        argv = {bare, "--software", kPage};
        break;
      case Side::kChromium:
        // As root (in a container) Chromium runs only without its own sandbox.
        argv = {chromium,
                std::string("--app=") + kPage,
                "--window-size=1400,900",
                "--user-data-dir=" + (profile / "chromium").string(),
                "--no-first-run",
                "--no-default-browser-check",
                "--password-store=basic"};
        if (geteuid() == 0) argv.emplace_back("--no-sandbox");
        break;
    }
    const double exec_us = now_us();
    auto child = ChildProcess::spawn(argv, env, (out_dir / "output.txt").string());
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
                   out_dir.c_str());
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

struct Metric {
  const char* name;
  double Sample::*field;
};
constexpr Metric kMetrics[] = {
    {"exec -> navigation start (ms)", &Sample::nav_ms},
    {"exec -> first paint (ms)", &Sample::paint_ms},
    {"UI process PSS (MiB)", &Sample::ui_pss_mib},
    {"UI process anonymous (MiB)", &Sample::ui_anon_mib},
    {"tree PSS (MiB)", &Sample::tree_pss_mib},
    {"UI start -> network process (ms)", &Sample::network_ms},
    {"UI start -> web process (ms)", &Sample::web_ms},
};

struct Spread {
  double median = 0, lo = 0, hi = 0;
};

Spread ratio_spread(const std::vector<Sample>& a, const std::vector<Sample>& b,
                    double Sample::*field) {
  std::vector<double> ratio;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (b[i].*field > 0) ratio.push_back(a[i].*field / (b[i].*field));
  }
  if (ratio.empty()) return {};
  const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
  return {median(ratio), *lo, *hi};
}

double median_of(const std::vector<Sample>& v, double Sample::*field) {
  std::vector<double> values;
  for (const Sample& s : v) values.push_back(s.*field);
  return median(values);
}

// One kind of start: `rounds` rounds of every side, the table printed. False when a start
// failed.
bool measure(Bench& bench, bool warm, int rounds, bool with_bare_software, bool with_chromium) {
  using Side = Bench::Side;
  std::vector<Side> sides = {Side::kProgram, Side::kBare};
  if (with_bare_software) sides.push_back(Side::kBareSoftware);
  if (with_chromium) sides.push_back(Side::kChromium);
  std::map<Side, fs::path> kept;
  if (warm) {
    // Each side's profile is filled by one start that is not measured.
    for (Side side : sides) {
      kept[side] = bench.dir / ("warm-profile-" + std::to_string(static_cast<int>(side)));
      if (!bench.run(side, kept[side])) return false;
    }
  }
  std::map<Side, std::vector<Sample>> samples;
  std::set<std::string> paint_sources;
  for (int r = 0; r < rounds; ++r) {
    std::vector<Side> order = sides;
    if (r % 2) std::reverse(order.begin(), order.end());
    for (Side side : order) {
      auto sample = bench.run(side, warm ? kept[side] : fs::path());
      if (!sample) return false;
      paint_sources.insert(sample->paint_how);
      samples[side].push_back(*sample);
    }
    std::fprintf(stderr, "%s round %d: program %.0f/%.0f ms %.1f MiB, bare %.0f/%.0f ms %.1f MiB",
                 warm ? "warm" : "cold", r + 1, samples[Side::kProgram].back().nav_ms,
                 samples[Side::kProgram].back().paint_ms,
                 samples[Side::kProgram].back().tree_pss_mib, samples[Side::kBare].back().nav_ms,
                 samples[Side::kBare].back().paint_ms, samples[Side::kBare].back().tree_pss_mib);
    if (with_bare_software) {
      std::fprintf(stderr, ", bare on the CPU %.0f/%.0f ms %.1f MiB",
                   samples[Side::kBareSoftware].back().nav_ms,
                   samples[Side::kBareSoftware].back().paint_ms,
                   samples[Side::kBareSoftware].back().tree_pss_mib);
    }
    if (with_chromium) {
      std::fprintf(stderr, ", chromium %.0f/%.0f ms %.1f MiB",
                   samples[Side::kChromium].back().nav_ms, samples[Side::kChromium].back().paint_ms,
                   samples[Side::kChromium].back().tree_pss_mib);
    }
    std::fprintf(stderr, "\n");
  }

  std::printf(
      "\n%s start (%s profile), %d rounds, alternating; memory %d s after paint; "
      "paint from:",
      warm ? "warm" : "cold", warm ? "kept" : "fresh", rounds, bench.settle_s);
  for (const auto& how : paint_sources) std::printf(" %s", how.c_str());
  std::printf("\n%-34s %10s %10s %24s", "", "program", "bare", "program/bare (min - max)");
  if (with_bare_software) std::printf(" %10s %24s", "bare CPU", "program/bare CPU");
  if (with_chromium) std::printf(" %10s %28s", "chromium", "program/chromium (min - max)");
  std::printf("\n");
  const auto& ours = samples[Side::kProgram];
  const auto& bare = samples[Side::kBare];
  for (const Metric& m : kMetrics) {
    const Spread vs_bare = ratio_spread(ours, bare, m.field);
    std::printf("%-34s %10.1f %10.1f %8.3f (%.3f - %.3f)", m.name, median_of(ours, m.field),
                median_of(bare, m.field), vs_bare.median, vs_bare.lo, vs_bare.hi);
    if (with_bare_software) {
      const auto& cpu = samples[Side::kBareSoftware];
      const Spread vs_cpu = ratio_spread(ours, cpu, m.field);
      std::printf(" %10.1f %8.3f (%.3f - %.3f)", median_of(cpu, m.field), vs_cpu.median, vs_cpu.lo,
                  vs_cpu.hi);
    }
    if (with_chromium) {
      const auto& chromium = samples[Side::kChromium];
      const Spread vs_chromium = ratio_spread(ours, chromium, m.field);
      std::printf(" %10.1f %12.3f (%.3f - %.3f)", median_of(chromium, m.field), vs_chromium.median,
                  vs_chromium.lo, vs_chromium.hi);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  int settle = 5;
  std::string only;
  bool chromium_wanted = true;
  bool bare_software = true;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (flag == "--rounds" && value) {
      rounds = std::max(1, std::atoi(value));
      ++i;
    } else if (flag == "--settle" && value) {
      settle = std::max(0, std::atoi(value));
      ++i;
    } else if (flag == "--only" && value) {
      only = value;
      ++i;
    } else if (flag == "--no-chromium") {
      chromium_wanted = false;
    } else if (flag == "--no-bare-software") {
      bare_software = false;
    }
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
  const std::string chromium = configured("CUSPIRA_BENCH_CHROMIUM", "/usr/bin/chromium");
  if (chromium_wanted && access(chromium.c_str(), X_OK) == 0) bench.chromium = chromium;
  bench.settle_s = settle;
  if (!bench.start_server()) {
    std::fprintf(stderr, "files kept in %s\n", templ);
    return 1;
  }
  std::printf(
      "sides: the program, the bare program with the defaults%s%s\n",
      bare_software ? ", the bare program on the CPU" : "",
      bench.chromium.empty() ? " (Chromium not installed: not measured)" : ", Chromium --app");
  for (const bool warm : {false, true}) {
    if (!only.empty() && only != (warm ? "warm" : "cold")) continue;
    if (!measure(bench, warm, rounds, bare_software, !bench.chromium.empty())) {
      std::fprintf(stderr, "files kept in %s\n", templ);
      return 1;
    }
  }
  std::error_code ignored;
  fs::remove_all(bench.dir, ignored);
  return 0;
}
