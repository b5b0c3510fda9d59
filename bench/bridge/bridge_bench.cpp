// Round trips of "plugin:window|title" through the real web view, over each transport,
// each beside its floor in alternating rounds. A floor moves the same bytes as the protocol
// without the bridge: for the scheme a bare custom-scheme POST of the same shape (JSON body,
// the transport's four headers) answered at once on the main thread with the protocol's
// answer (body and headers); for the message transport a bare script message of the
// protocol's shape answered by an evaluated script that calls back by id. The scheme has a
// third side between the two: the floor's own POST sent to the bridge's URL for the command,
// which splits invoke's cost over the floor into the native side's and the page side's.
// Prints one table row per kind (round trips per second, p50/p99 latency) and, per pair,
// the median and range over the rounds of the ratio of time per call to the floor's. The
// machine's speed drifts by more than these differences within seconds, so within a round
// the sides alternate in short blocks (25 calls, or 32 MiB) in mirrored order, after a
// warm-up of each.
// Latencies are taken with the page's clock, which the engine coarsens (about 1 ms), so
// the per-second column is the sharper figure.
//
// Then channel throughput: a command streams 1 MiB raw messages to a page channel (each
// one parked in the channel cache and fetched by the page), beside bare scheme fetches of
// 1 MiB bodies, the floor for moving that many bytes into the page.
//
// Run under a display and a D-Bus session, for example:
//   xvfb-run -a dbus-run-session -- build/bench/bridge/cuspira_bridge_bench [calls]
// (`calls`, default 2000, sets the small calls per side and round: about 2 * calls / 5).
// The web view's data and cache go to "bench-data" beside the executable, emptied at the
// start of every run (the engine's helper processes still write there as they end, so a
// run cannot clean up after itself).
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/js/page_scripts.h"
#include "bridge/protocol.h"
#include "shell/app.h"
#include "shell/gtk/gtk_internal.h"

namespace {

using casement::App;

// The page measures, in alternating rounds, each bridge round trip beside its floor; each
// kind's latencies (milliseconds) per round come back in one message.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
(async function () {
  const ROUNDS = @@ROUNDS@@, MIB = 1 << 20, WARM_UP = 100;
  const CHUNK = @@CHUNK@@, SMALL_BLOCKS = @@SMALL_BLOCKS@@;
  const MIB_CHUNK = @@MIB_CHUNK@@, MIB_BLOCKS = @@MIB_BLOCKS@@;
  const I = window.__CASEMENT_INTERNALS__;
  // One block of `count` calls, timed as a whole and call by call.
  async function calls(fn, count) {
    const each = [];
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const t = performance.now();
      await fn();
      each.push(performance.now() - t);
    }
    return {total: performance.now() - start, each};
  }
  // The floor of a scheme invoke: a POST of the same shape (a JSON body and the four
  // headers the transport sends), answered at once by a bare scheme handler with the
  // protocol's answer (the same body and headers); the page reads the answer's outcome
  // header and its body, as a client of the protocol must.
  const COMMAND = 'plugin:window|title';
  let callbackId = 1;
  const floorHeaders = () => ({
    'Content-Type': 'application/json',
    '@@CALLBACK_HEADER@@': String(callbackId++),
    '@@ERROR_HEADER@@': String(callbackId++),
    '@@KEY_HEADER@@': '@@INVOKE_KEY@@',
  });
  const rawPost = (url) => () =>
      fetch(url, {method: 'POST', body: '{}', headers: floorHeaders()})
          .then((r) => {
            if (r.headers.get('@@RESPONSE_HEADER@@') !== 'ok') throw new Error(url + ' failed');
            return r.json();
          });
  const floorFetch = rawPost('benchfloor://localhost/x');
  // Between the two: the same request and reading of the answer, sent to the bridge's own
  // URL for the command with this run's key, so that it goes through the whole native
  // bridge. Beside the floor it shows what the native side adds, beside invoke what the
  // page side of the protocol adds.
  const bridgePost = rawPost('@@IPC_SCHEME@@://localhost/' + encodeURIComponent(COMMAND) +
                             '?@@INVOKE_KEY_QUERY@@');
  // The floor of a message invoke: a script message of the protocol's shape (the fields
  // and key an invoke sends), whose answer is an evaluated script calling back by id.
  const pending = new Map();
  let next = 1;
  window.__benchFloor = (id, value) => { pending.get(id)(value); pending.delete(id); };
  const messageFloor = () => new Promise((resolve) => {
    const callback = next++, error = next++;
    pending.set(callback, resolve);
    window.webkit.messageHandlers.benchmsg.postMessage(JSON.stringify({
      cmd: COMMAND, callback, error,
      options: {customProtocolIpcBlocked: true}, payload: {},
      '@@KEY_FIELD@@': '@@INVOKE_KEY@@'}));
  });
  async function floorMib(count) {
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const body = await fetch('benchfloor://localhost/mib', {method: 'POST', body: '{}'})
          .then((r) => r.arrayBuffer());
      if (body.byteLength !== MIB) throw new Error('floor body of ' + body.byteLength);
    }
    return {ms: performance.now() - start, count};
  }
  async function channelRun(count) {
    const start = performance.now();
    await new Promise((resolve, reject) => {
      let got = 0;
      const id = I.transformCallback((m) => {
        if (m.end) return;
        const bytes = m.message;
        if ((bytes.byteLength ?? bytes.length) !== MIB) reject(new Error('message of wrong size'));
        if (++got === count) resolve();
      });
      I.invoke('bench_channel', {on: '__CHANNEL__:' + id, count, size: MIB}).catch(reject);
    });
    return {ms: performance.now() - start, count};
  }
  const invoke = () => I.invoke(COMMAND);
  const out = {floor: [], bridgePost: [], scheme: [], floorMib: [], channelMib: [],
               messageFloor: [], message: [], channelMibMessage: []};
  // The machine's speed drifts over seconds, by more than the differences measured here,
  // so the sides of a group are interleaved finely: a round is a run of short blocks, each
  // block the sides in turn and then in reverse (a b b a, then b a a b, ...; with three
  // sides a b c c b a, then b c a a c b, ...), and a round's figure for a side is the sum
  // of its blocks. All sides see the same stretches of time, and none gains from its place
  // in the order.
  function merge(x, y) {
    const sum = {};
    for (const k of Object.keys(x)) sum[k] = Array.isArray(x[k]) ? x[k].concat(y[k]) : x[k] + y[k];
    return sum;
  }
  // `sides`: [name, function] pairs.
  async function group(r, blocks, sides) {
    const sums = {};
    for (let k = 0; k < blocks; k++) {
      const shift = (r + k) % sides.length;
      const turn = sides.slice(shift).concat(sides.slice(0, shift));
      for (const [name, f] of turn.concat(turn.slice().reverse())) {
        const result = await f();
        sums[name] = sums[name] ? merge(sums[name], result) : result;
      }
    }
    for (const [name] of sides) out[name].push(sums[name]);
  }
  const pair = (r, blocks, a, fa, b, fb) => group(r, blocks, [[a, fa], [b, fb]]);
  // Neither side of the first round may pay for a cold start.
  await calls(floorFetch, WARM_UP);
  await calls(bridgePost, WARM_UP);
  await calls(invoke, WARM_UP);
  for (let r = 0; r < ROUNDS; r++) {
    await group(r, SMALL_BLOCKS, [['floor', () => calls(floorFetch, CHUNK)],
                                  ['bridgePost', () => calls(bridgePost, CHUNK)],
                                  ['scheme', () => calls(invoke, CHUNK)]]);
    await pair(r, MIB_BLOCKS, 'floorMib', () => floorMib(MIB_CHUNK),
               'channelMib', () => channelRun(MIB_CHUNK));
  }
  // One failed fetch moves the page to the message transport for good.
  const realFetch = window.fetch;
  window.fetch = () => Promise.reject(new Error('scheme off'));
  await invoke();
  window.fetch = realFetch;
  await calls(messageFloor, WARM_UP);
  await calls(invoke, WARM_UP);
  for (let r = 0; r < ROUNDS; r++) {
    await pair(r, SMALL_BLOCKS, 'messageFloor', () => calls(messageFloor, CHUNK),
               'message', () => calls(invoke, CHUNK));
  }
  // Every byte becomes a number in an evaluated script here, so fewer runs.
  out.channelMibMessage.push(await channelRun(8));
  window.webkit.messageHandlers.bench.postMessage(JSON.stringify(out));
})().catch((e) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({error: String(e)})));
</script></body></html>)";

// This run's invoke key: the raw requests carry it, so that they pass the bridge's key check.
constexpr std::string_view kInvokeKey = "bench-invoke-key-0001";

constexpr int kRounds = 5;     // rounds of each pair
constexpr int kChunk = 25;     // small calls per block
constexpr int kMibBlocks = 2;  // blocks of 1 MiB messages per round
constexpr int kMibChunk = 32;  // 1 MiB messages per block

// Blocks of small calls per round: each block gives a side 2 * kChunk calls, so a side
// gets about 2 * calls / kRounds calls per round.
int small_blocks(int calls) {
  return std::max(1, (std::max(1, calls / kRounds) + kChunk / 2) / kChunk);
}

std::string page(int calls) {
  std::string text = kPage;
  const std::pair<std::string_view, std::string> values[] = {
      {"@@ROUNDS@@", std::to_string(kRounds)},
      {"@@CHUNK@@", std::to_string(kChunk)},
      {"@@SMALL_BLOCKS@@", std::to_string(small_blocks(calls))},
      {"@@MIB_CHUNK@@", std::to_string(kMibChunk)},
      {"@@MIB_BLOCKS@@", std::to_string(kMibBlocks)},
      {"@@CALLBACK_HEADER@@", std::string(cuspira::bridge::protocol::kCallbackHeader)},
      {"@@ERROR_HEADER@@", std::string(cuspira::bridge::protocol::kErrorHeader)},
      {"@@KEY_HEADER@@", std::string(cuspira::bridge::protocol::kInvokeKeyHeader)},
      {"@@RESPONSE_HEADER@@", std::string(cuspira::bridge::protocol::kResponseHeader)},
      {"@@IPC_SCHEME@@", std::string(cuspira::bridge::protocol::kIpcScheme)},
      {"@@KEY_FIELD@@", std::string(cuspira::bridge::protocol::kInvokeKeyField)},
      {"@@INVOKE_KEY@@", std::string(kInvokeKey)},
      {"@@INVOKE_KEY_QUERY@@", cuspira::bridge::invoke_key_query(kInvokeKey)},
  };
  for (const auto& [placeholder, value] : values) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// The bench's own command (a bare name, so no permission entry is involved): sends
// `count` raw messages of `size` bytes on the channel `on` from a worker thread.
cuspira::bridge::CommandTable bench_commands(App& app) {
  using cuspira::bridge::InvokeReply;
  cuspira::bridge::CommandTable table;
  table.add("bench_channel", [&app](const cuspira::bridge::Call& call) {
    const nlohmann::json* body = call.json_body();
    const nlohmann::json args =
        body != nullptr && body->is_object() ? *body : nlohmann::json::object();
    auto id = cuspira::bridge::parse_channel_arg(args.value("on", nlohmann::json()));
    if (!id) return InvokeReply::error(id.error());
    auto channel = std::make_shared<cuspira::bridge::Channel>(
        app.bridge().open_channel(*id, app.bridge().documents().current("main")));
    const int count = args.value("count", 0);
    const std::size_t size = args.value("size", std::size_t{0});
    app.run_on_worker([channel, count, size, responder = call.responder] {
      for (int i = 0; i < count; ++i) channel->send_raw(cuspira::bridge::Bytes(size, 0x5a));
      responder.respond(InvokeReply::json(nullptr));
    });
    return InvokeReply::later();
  });
  return table;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

// Milliseconds per call of one measured run.
double per_call(const nlohmann::json& run) {
  if (run.contains("each"))
    return run["total"].get<double>() / static_cast<double>(run["each"].size());
  return run["ms"].get<double>() / run["count"].get<double>();
}

void print_row(const char* name, const nlohmann::json& runs) {
  std::vector<double> each;
  double total_ms = 0;
  for (const auto& run : runs) {
    for (double v : run["each"].get<std::vector<double>>()) each.push_back(v);
    total_ms += run["total"].get<double>();
  }
  const double per_second = total_ms > 0 ? 1000.0 * static_cast<double>(each.size()) / total_ms : 0;
  std::printf("%-40s %10.0f %10.3f %10.3f\n", name, per_second, percentile(each, 0.50),
              percentile(each, 0.99));
}

void print_mib_row(const char* name, const nlohmann::json& runs) {
  double ms = 0, count = 0;
  for (const auto& run : runs) {
    ms += run["ms"].get<double>();
    count += run["count"].get<double>();
  }
  std::printf("%-40s %10.1f %10.2f\n", name, ms > 0 ? 1000.0 * count / ms : 0, ms / count);
}

// The median, smallest and largest of the rounds' ratios kind / floor (time per call).
void print_ratio(const char* name, const nlohmann::json& kind, const nlohmann::json& floor) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < kind.size() && r < floor.size(); ++r) {
    const double f = per_call(floor[r]);
    if (f > 0) ratios.push_back(per_call(kind[r]) / f);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  std::printf("%-52s %8.3f %8.3f - %.3f\n", name, median, ratios.front(), ratios.back());
}

void print_table(const nlohmann::json& result) {
  std::printf("%-40s %10s %10s %10s\n", "round trip", "per second", "p50 ms", "p99 ms");
  print_row("raw scheme POST, same shape (floor)", result["floor"]);
  print_row("the same POST to the bridge's URL", result["bridgePost"]);
  print_row("window|title, scheme transport", result["scheme"]);
  print_row("raw script message + evaluated answer", result["messageFloor"]);
  print_row("window|title, message transport", result["message"]);
  std::printf("\n%-40s %10s %10s\n", "1 MiB payloads", "MiB/s", "ms each");
  print_mib_row("raw 1 MiB scheme download (floor)", result["floorMib"]);
  print_mib_row("raw channel, scheme transport", result["channelMib"]);
  print_mib_row("raw channel, message transport", result["channelMibMessage"]);
  std::printf("\n%-52s %8s %s\n", "time per call against its floor, per round", "median",
              "   min - max");
  print_ratio("small invoke, scheme / raw scheme POST", result["scheme"], result["floor"]);
  print_ratio("  of which: POST to the bridge / raw scheme POST", result["bridgePost"],
              result["floor"]);
  print_ratio("  and: small invoke / POST to the bridge", result["scheme"], result["bridgePost"]);
  print_ratio("1 MiB channel message / raw 1 MiB download", result["channelMib"],
              result["floorMib"]);
  print_ratio("small invoke, message / raw script message", result["message"],
              result["messageFloor"]);
}

casement::WindowDescription bench_window(App& app, std::string& result) {
  casement::WindowDescription d("main", *cuspira::url::parse("about:blank"));
  d.title = "Cuspira";
  d.uri_schemes.emplace_back(
      "benchfloor",
      [](cuspira::HttpRequest request, std::shared_ptr<casement::UriSchemeResponder> responder) {
        cuspira::HttpResponse r;
        if (request.uri.ends_with("/mib")) {
          r.headers = {{"Content-Type", "application/octet-stream"},
                       {"Access-Control-Allow-Origin", "*"}};
          r.body.assign(std::size_t{1} << 20, 0x5a);
        } else {
          // The protocol's answer to a call returning the window's title.
          const std::string outcome(cuspira::bridge::protocol::kResponseHeader);
          r.headers = {{"Content-Type", "application/json"},
                       {outcome, "ok"},
                       {"Access-Control-Allow-Origin", "*"},
                       {"Access-Control-Expose-Headers", outcome}};
          const std::string_view title = "\"Cuspira\"";
          r.body.assign(title.begin(), title.end());
        }
        responder->respond(std::move(r));
      });
  d.message_handlers.emplace_back(
      "bench", [&result](std::string_view message, const std::string&) { result = message; });
  // The message floor: read the text as JSON, as the transport does, and answer with an
  // evaluated script.
  d.message_handlers.emplace_back("benchmsg", [&app](std::string_view message, const std::string&) {
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("callback")) return;
    if (auto window = app.window("main")) {
      (void)window->evaluate_script("window.__benchFloor(" + parsed["callback"].dump() +
                                    ", \"Cuspira\")");
    }
  });
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path data = fs::absolute(argv[0], error).parent_path() / "bench-data";
  fs::remove_all(data, error);
  if (fs::create_directories(data, error)) {
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CACHE_HOME", data.c_str(), 1);
  }
  auto config = cuspira::config::build_config();
  if (!config) return std::fprintf(stderr, "%s\n", config.error().c_str()), 1;
  casement::AppBuilder builder;
  builder.set_invoke_key(std::string(kInvokeKey));
  builder.enable_default_menu(false);
  builder.set_app_commands(bench_commands);
  std::string result;
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(bench_window(app, result));
    if (!window) return cuspira::Status(cuspira::Error{window.error()});
    // The page must have the web app's origin to be granted the core commands.
    const std::string html = page(calls);
    webkit_web_view_load_html((*window)->impl().web_view, html.c_str(),
                              std::string(app.config().frontend_location().href()).c_str());
    while (result.empty()) g_main_context_iteration(nullptr, TRUE);
    app.quit();
    return cuspira::ok_status();
  });
  auto app = std::move(builder).build(std::move(*config));
  if (!app) return std::fprintf(stderr, "%s\n", app.error().c_str()), 1;
  char arg0[] = "cuspira-bridge-bench";
  char* args[] = {arg0, nullptr};
  if (!(*app)->run(1, args)) return 1;
  auto parsed = nlohmann::json::parse(result, nullptr, false);
  if (parsed.is_discarded() || parsed.contains("error")) {
    std::fprintf(stderr, "benchmark page failed: %s\n", result.c_str());
    return 1;
  }
  std::printf(
      "%d rounds; per side and round %d calls and %d MiB, in blocks of %d calls or %d MiB "
      "interleaved in mirrored order\n",
      kRounds, 2 * small_blocks(calls) * kChunk, 2 * kMibBlocks * kMibChunk, kChunk, kMibChunk);
  print_table(parsed);
  return 0;
}
