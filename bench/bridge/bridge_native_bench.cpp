// The bridge's own native work per call, with no web view: one "plugin:window|title" call
// through each transport's entry point (request parsing, the key check, the access
// decision, dispatch to a command table, the answer) with a discarding sink and answers
// given on the "main thread". The round trips in a real web view (bridge_bench.cpp) are
// made of this plus the engine's work; this shows the part the bridge itself adds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "bridge/bridge.h"
#include "bridge/protocol.h"

// Every allocation through operator new is counted, so each benchmark can report how
// many one call makes.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The matching deletes: memory from the operator new above goes back to free().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace cuspira;

// Reports the allocations per iteration of the loop that ran since `before`.
void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/call"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
using namespace cuspira::bridge;

constexpr std::string_view kKey = "bench-invoke-key-0001";
constexpr std::string_view kApp = "https://app.cuspira.com";

class DiscardingSink : public ScriptSink {
 public:
  void evaluate(const DocumentRef&, std::string script) override {
    benchmark::DoNotOptimize(script.data());
  }
};

// The bridge as the program builds it, with a "window" group whose "title" command
// answers as the program's does.
struct Setup {
  Setup()
      : bridge(RouterSettings{std::string(kKey),
                              &table,
                              *url::parse(kApp),
                              {},
                              &diagnostics,
                              "bench-foreign-key-0002",
                              {}},
               BridgeServices{&sink, [](std::function<void()> task) { task(); },
                              [](std::function<void()> task) { task(); }, [] { return true; }}) {
    CommandTable window;
    window.add("title", [](const Call&) { return InvokeReply::json("Cuspira"); });
    bridge.register_group("window", std::move(window));
    bridge.document_committed("main", std::string(kApp) + "/");
  }

  config::Permissions table = config::Permissions::core_default();
  std::ostringstream diagnostics;
  DiscardingSink sink;
  Bridge bridge;
};

// The headers the engine hands over with a fetch of the transport's shape.
HttpRequest scheme_request() {
  return HttpRequest{"POST",
                     "ipc://localhost/plugin%3Awindow%7Ctitle",
                     {{"Origin", std::string(kApp)},
                      {"Referer", std::string(kApp) + "/"},
                      {"Accept", "*/*"},
                      {"User-Agent",
                       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like "
                       "Gecko) Version/18.0 Safari/605.1.15"},
                      {"Content-Type", "application/json"},
                      {std::string(protocol::kCallbackHeader), "3141592653"},
                      {std::string(protocol::kErrorHeader), "2718281828"},
                      {std::string(protocol::kInvokeKeyHeader), std::string(kKey)}},
                     Bytes{'{', '}'}};
}

void SchemeInvoke(benchmark::State& state) {
  Setup setup;
  const HttpRequest request = scheme_request();
  std::size_t answered = 0;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    setup.bridge.handle_scheme_request(request, {"main", "main"}, [&](HttpResponse response) {
      answered += response.body.size();
      benchmark::DoNotOptimize(response.body.data());
    });
  }
  report_allocations(state, before);
  if (answered == 0) state.SkipWithError("no answer");
}
BENCHMARK(SchemeInvoke);

void MessageInvoke(benchmark::State& state) {
  Setup setup;
  const std::string text = R"({"cmd":"plugin:window|title","callback":3141592653,)"
                           R"("error":2718281828,"options":{"customProtocolIpcBlocked":true},)"
                           R"("payload":{},")" +
                           std::string(protocol::kInvokeKeyField) + R"(":")" + std::string(kKey) +
                           R"("})";
  const std::size_t before = allocations.load();
  for (auto _ : state) setup.bridge.handle_message(text, {"main", "main"});
  report_allocations(state, before);
}
BENCHMARK(MessageInvoke);

}  // namespace

BENCHMARK_MAIN();
