// Round trips of "plugin:window|title" through the real web view, over each transport,
// beside a bare custom-scheme fetch answered at once on the main thread (the engine's
// floor). Prints one table row per kind: round trips per second and p50/p99 latency.
// Latencies are taken with the page's clock, which the engine coarsens (about 1 ms), so
// the per-second column is the sharper figure.
//
// Then channel throughput: a command streams 1 MiB raw messages to a page channel (each
// one parked in the channel cache and fetched by the page), beside bare scheme fetches of
// 1 MiB bodies, the floor for moving that many bytes into the page.
//
// Run under a display and a D-Bus session, for example:
//   xvfb-run -a dbus-run-session -- build/bench/bridge/cuspira_bridge_bench [calls]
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
#include <vector>

#include "shell/app.h"
#include "shell/gtk/gtk_internal.h"

namespace {

using casement::App;

// The page measures; each kind's latencies (milliseconds) come back in one message.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
(async function () {
  const N = @@CALLS@@;
  const I = window.__CASEMENT_INTERNALS__;
  async function measure(fn) {
    for (let i = 0; i < 20; i++) await fn();  // warm-up
    const each = [];
    const start = performance.now();
    for (let i = 0; i < N; i++) {
      const t = performance.now();
      await fn();
      each.push(performance.now() - t);
    }
    return {total: performance.now() - start, each};
  }
  const out = {};
  out.floor = await measure(() =>
      fetch('benchfloor://localhost/x', {method: 'POST', body: '{}'}).then((r) => r.json()));
  out.scheme = await measure(() => I.invoke('plugin:window|title'));
  const MIB = 1 << 20, COUNT = @@BLOCKS@@;
  const start = performance.now();
  for (let i = 0; i < COUNT; i++) {
    const body = await fetch('benchfloor://localhost/mib', {method: 'POST', body: '{}'})
        .then((r) => r.arrayBuffer());
    if (body.byteLength !== MIB) throw new Error('floor body of ' + body.byteLength);
  }
  out.floorMib = {ms: performance.now() - start, count: COUNT};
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
  out.channelMib = await channelRun(COUNT);
  // One failed fetch moves the page to the message transport for good.
  const realFetch = window.fetch;
  window.fetch = () => Promise.reject(new Error('scheme off'));
  await I.invoke('plugin:window|title');
  window.fetch = realFetch;
  out.message = await measure(() => I.invoke('plugin:window|title'));
  // Every byte becomes a number in an evaluated script here, so fewer runs.
  out.channelMibMessage = await channelRun(8);
  window.webkit.messageHandlers.bench.postMessage(JSON.stringify(out));
})().catch((e) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({error: String(e)})));
</script></body></html>)";

constexpr int kBlocks = 64;  // 1 MiB messages per throughput run

std::string page(int calls) {
  std::string text = kPage;
  text.replace(text.find("@@CALLS@@"), 9, std::to_string(calls));
  text.replace(text.find("@@BLOCKS@@"), 10, std::to_string(kBlocks));
  return text;
}

// The bench's own command (a bare name, so no permission entry is involved): sends
// `count` raw messages of `size` bytes on the channel `on` from a worker thread.
casement::CommandAnswer bench_command(App& app, const casement::CommandRequest& request) {
  if (request.command != "bench_channel") return casement::CommandAnswer::kNotHandled;
  auto id = cuspira::bridge::parse_channel_arg(request.args.value("on", nlohmann::json()));
  if (!id) {
    request.responder->respond(cuspira::bridge::InvokeReply::error(id.error()));
    return casement::CommandAnswer::kAnswering;
  }
  auto channel = std::make_shared<cuspira::bridge::Channel>(
      app.bridge().open_channel(*id, app.bridge().documents().current("main")));
  const int count = request.args.value("count", 0);
  const std::size_t size = request.args.value("size", std::size_t{0});
  app.run_on_worker([channel, count, size, responder = *request.responder] {
    for (int i = 0; i < count; ++i) channel->send_raw(cuspira::bridge::Bytes(size, 0x5a));
    responder.respond(cuspira::bridge::InvokeReply::json(nullptr));
  });
  return casement::CommandAnswer::kAnswering;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

void print_row(const char* name, const nlohmann::json& kind) {
  auto each = kind["each"].get<std::vector<double>>();
  const double total_ms = kind["total"].get<double>();
  const double per_second = total_ms > 0 ? 1000.0 * static_cast<double>(each.size()) / total_ms : 0;
  std::printf("%-34s %10.0f %10.3f %10.3f\n", name, per_second, percentile(each, 0.50),
              percentile(each, 0.99));
}

void print_table(const nlohmann::json& result) {
  std::printf("%-34s %10s %10s %10s\n", "round trip", "per second", "p50 ms", "p99 ms");
  print_row("bare scheme fetch (engine floor)", result["floor"]);
  print_row("window|title, scheme transport", result["scheme"]);
  print_row("window|title, message transport", result["message"]);
  std::printf("\n%-34s %10s %10s\n", "1 MiB payloads", "MiB/s", "ms each");
  for (const auto& [name, key] :
       {std::pair{"bare scheme fetch (engine floor)", "floorMib"},
        std::pair{"raw channel, scheme transport", "channelMib"},
        std::pair{"raw channel, message transport", "channelMibMessage"}}) {
    const double ms = result[key]["ms"].get<double>();
    const double count = result[key]["count"].get<double>();
    std::printf("%-34s %10.1f %10.2f\n", name, ms > 0 ? 1000.0 * count / ms : 0, ms / count);
  }
}

casement::WindowDescription bench_window(std::string& result) {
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
          r.headers = {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}};
          r.body = {'"', 'C', '"'};
        }
        responder->respond(std::move(r));
      });
  d.message_handlers.emplace_back(
      "bench", [&result](const std::string& message, const std::string&) { result = message; });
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
  builder.set_invoke_key("bench-invoke-key-0001");
  builder.enable_default_menu(false);
  builder.set_command_handler(bench_command);
  std::string result;
  builder.set_setup_hook([&](App& app) {
    auto window = app.create_window(bench_window(result));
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
  std::printf("%d calls per kind\n", calls);
  print_table(parsed);
  return 0;
}
