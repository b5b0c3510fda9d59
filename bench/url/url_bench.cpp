// Parsing speed in nanoseconds per URL ("time/URL") over the conformance inputs,
// a corpus of real web URLs and a few long hand-made ones. After the usual output, a
// table sets the corpus against the conformance inputs of the same run: ns/URL of
// each (the median when run with --benchmark_repetitions, with the standard
// deviation) and the ratio corpus/conformance.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

// Benchmarks feed lists of ready-made inputs to one shared timing loop, which publishes the time
// per URL as a counter. A reporter picks that counter out of the finished runs and keeps it under
// the benchmark's function name, so the closing table can look up two of them after the run. Input
// lists are built once and kept in function-local statics, because the library may call a
// benchmark function several times while it settles on an iteration count. A data file that can't
// be read leads to an empty list and a skipped benchmark.
struct Input {
  std::string text;
  std::optional<cuspira::url::Url> base;
};

std::vector<Input> load_wpt_inputs() {
  std::vector<Input> inputs;
  std::ifstream file(std::string(CUSPIRA_WPT_URL_DIR) + "/urltestdata.json");
  // With exceptions off, a missing or malformed file gives a discarded value, so the caller gets
  // an empty list.
  auto data = nlohmann::json::parse(file, nullptr, false);
  if (data.is_discarded()) return inputs;
  for (const auto& c : data) {
    // Entries that aren't objects hold no test case. Each object must have both "input" and
    // "base", since a const lookup doesn't add a missing key.
    if (!c.is_object()) continue;
    Input in{c["input"].get<std::string>(), std::nullopt};
    // Bases are parsed here, ahead of the timed loop, so their cost stays out of the figures.
    if (c["base"].is_string()) in.base = cuspira::url::parse_optional(c["base"].get<std::string>());
    inputs.push_back(std::move(in));
  }
  return inputs;
}

std::vector<Input> load_corpus() {
  std::vector<Input> inputs;
  std::ifstream file(std::string(CUSPIRA_URL_CORPUS_DIR) + "/kasztp.txt");
  std::string line;
  while (std::getline(file, line)) {
    // The mark is looked for only until a first line is kept; left in place, it would become part
    // of that URL.
    if (inputs.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // BOM
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) inputs.push_back({line, std::nullopt});
  }
  return inputs;
}

void run(benchmark::State& state, const std::vector<Input>& inputs, const char* missing) {
  if (inputs.empty()) {
    // The error flag set here makes the reporter pass over this run, so no figure is stored.
    state.SkipWithError(missing);
    return;
  }
  std::size_t bytes = 0;
  for (const auto& in : inputs) bytes += in.text.size();
  for (auto _ : state) {
    for (const auto& in : inputs) {
      auto url = cuspira::url::parse(in.text, in.base ? &*in.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.counters["URLs"] = static_cast<double>(inputs.size());
  // The rate multiplies the list size by the iterations and divides by the seconds; inverting
  // gives seconds per URL. With 500 inputs and 1000 iterations in 1 s, that is 2e-6, shown as 2000
  // ns.
  state.counters["time/URL"] = benchmark::Counter(
      static_cast<double>(inputs.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_WptInputs(benchmark::State& state) {
  static const auto inputs = load_wpt_inputs();
  run(state, inputs, "urltestdata.json not found in tests/url/data");
}
BENCHMARK(BM_WptInputs);

void BM_KasztpCorpus(benchmark::State& state) {
  static const auto inputs = load_corpus();
  run(state, inputs, "kasztp.txt not found beside the repository");
}
BENCHMARK(BM_KasztpCorpus);

std::vector<Input> hand_made(std::string url) { return {{std::move(url), std::nullopt}}; }

void BM_LongQuery(benchmark::State& state) {
  std::string url = "https://app.cuspira.com/search?";
  for (int i = 0; i < 200; ++i)
    url += "key" + std::to_string(i) + "=value%20" + std::to_string(i) + "&";
  static const auto inputs = hand_made(url);
  run(state, inputs, "");
}
BENCHMARK(BM_LongQuery);

void BM_IdnHost(benchmark::State& state) {
  // The literal is split after some escapes because a hex escape takes every hex digit that
  // follows: the "c" of "cher" would otherwise join \xBC.
  static const auto inputs = hand_made(
      "https://b\xC3\xBC"
      "cher.m\xC3\xBCnchen.example/stra\xC3\x9F"
      "e/katalog?q=gr\xC3\xBC\xC3\x9F"
      "e");
  run(state, inputs, "");
}
BENCHMARK(BM_IdnHost);

void BM_Ipv6Host(benchmark::State& state) {
  static const auto inputs =
      hand_made("http://[2001:0db8:85a3:0000:0000:8a2e:0370:7334]:8080/api/v1/items?id=42#top");
  run(state, inputs, "");
}
BENCHMARK(BM_Ipv6Host);

void BM_LongPathWithDotSegments(benchmark::State& state) {
  std::string url = "https://app.cuspira.com";
  // Every third directory is cancelled by "/..": dir0, dir3 and so on up to dir99, 34 of the 100.
  for (int i = 0; i < 100; ++i) url += "/dir" + std::to_string(i) + (i % 3 == 0 ? "/.." : "/.");
  static const auto inputs = hand_made(url);
  run(state, inputs, "");
}
BENCHMARK(BM_LongPathWithDotSegments);

// The console output, plus the time/URL figures of every benchmark kept for the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}

  struct Figure {
    double ns = 0;         // median over repetitions, or the single run's figure
    double stddev_ns = 0;  // 0 without repetitions
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto counter = run.counters.find("time/URL");
      if (counter == run.counters.end()) continue;
      const double ns = counter->second.value * 1e9;
      Figure& figure = figures_[run.run_name.function_name];
      // With repetitions, single runs are ignored and the median and stddev aggregates fill the
      // same entry in separate steps.
      if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) figure.ns = ns;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") figure.ns = ns;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "stddev")
        figure.stddev_ns = ns;
    }
  }

  // The figure of the benchmark `name`, if it ran.
  const Figure* figure(const std::string& name) const {
    auto it = figures_.find(name);
    // A zero time counts as absent, which also keeps the table's ratio from dividing by zero.
    return it == figures_.end() || it->second.ns == 0 ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Figure> figures_;
};

void print_ratio_table(const RatioReporter& reporter) {
  const auto* wpt = reporter.figure("BM_WptInputs");
  const auto* corpus = reporter.figure("BM_KasztpCorpus");
  // A command-line filter or a skipped benchmark can leave either side without a figure; then no
  // table is printed.
  if (wpt == nullptr || corpus == nullptr) return;
  std::printf("\n%-26s %10s %10s\n", "inputs (CPU time)", "ns/URL", "stddev");
  std::printf("%-26s %10.1f %10.1f\n", "conformance (WPT)", wpt->ns, wpt->stddev_ns);
  std::printf("%-26s %10.1f %10.1f\n", "real-URL corpus", corpus->ns, corpus->stddev_ns);
  std::printf("%-26s %10.2f\n", "ratio corpus/conformance", corpus->ns / wpt->ns);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio_table(reporter);
  benchmark::Shutdown();
  return 0;
}
