// Drives the assembled bridge end to end with fake shell services: every request goes
// through a transport's parser, the key check, the access decision and the command
// groups, and every queued task is run. The web view "main" shows a document of the web
// app, so requests that carry the web app's key reach the event group (listen, emit,
// emit_to, unlisten), the channel-data fetch command and an application command that
// echoes its arguments and streams them back over a channel. A native subscriber of the
// deep-link event does what the program's deep-link handler does with the payload.
//
// Input: requests separated by lines "---". A request whose first line is "message" is
// the text of a postMessage call (the rest); one whose first line is "commit" commits a
// new document at the URL on its second line; any other is a scheme request (framing in
// harness.h). "@DATA_ID@" anywhere stands for the id of a payload parked for the first
// document, so that a fetch can name it.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "fakes.h"
#include "harness.h"
#include "src/deep_link.h"

namespace bridge = cuspira::bridge;
using cuspira::fuzz::require;

namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kForeignKey = "jihgfedcba9876543210";
constexpr std::string_view kApp = "https://app.cuspira.com";
constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";
constexpr std::string_view kSeparator = "\n---\n";
constexpr std::string_view kDataIdMark = "@DATA_ID@";

// The application commands "echo", "x" and "cmd": each answers with its arguments; an object
// argument with a "channel" member naming a page channel also gets itself sent over that channel.
bridge::InvokeReply echo(const bridge::Call& call, bridge::Bridge& b) {
  const nlohmann::json* args = call.json_body();
  if (args == nullptr) return bridge::InvokeReply::raw(std::get<bridge::Bytes>(call.request.body));
  if (args->is_object()) {
    if (auto it = args->find("channel"); it != args->end()) {
      auto id = bridge::parse_channel_arg(*it);
      if (!id) return bridge::InvokeReply::error(id.error());
      bridge::Channel channel = b.open_channel(*id, call.document.document);
      channel.send(*args);
      channel.send_json_text(bridge::dump_json(*args));
    }
  }
  return bridge::InvokeReply::json(*args);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class Harness {
 public:
  Harness()
      : bridge_(bridge::RouterSettings{std::string(kKey),
                                       &permissions(),
                                       *cuspira::url::parse(kApp),
                                       {},
                                       &diagnostics_,
                                       std::string(kForeignKey),
                                       {}},
                bridge::BridgeServices{&sink_, main_.executor(), worker_.executor()}) {
    bridge::CommandTable app_commands;
    for (const char* name : {"echo", "x", "cmd"}) {
      app_commands.add(name, [this](const bridge::Call& call) { return echo(call, bridge_); });
    }
    bridge_.set_app_commands(std::move(app_commands));
    (void)bridge_.events().subscribe(kDeepLinkEvent, [this](const std::string& payload) {
      if (auto urls = cuspira::parse_deep_link_payload(payload)) {
        cuspira::handle_deep_link(*urls, windows_, kApp);
      }
    });
    bridge_.document_committed("main", std::string(kApp) + "/");
    data_id_ = std::to_string(bridge_.channels().store(
        bridge::InvokeReply::json_text(R"({"parked":true})"), bridge_.documents().current("main")));
  }

  void run(std::string_view request) {
    std::string text = replace_all(std::string(request), kDataIdMark, data_id_);
    std::string_view rest = text;
    const std::string_view first = cuspira::fuzz::take_line(rest);
    if (first == "message") {
      bridge_.handle_message(rest, {"main", "main"});
    } else if (first == "commit") {
      bridge_.document_committed("main", cuspira::fuzz::take_line(rest));
    } else {
      int answers = 0;
      bridge_.handle_scheme_request(cuspira::fuzz::scheme_request_from(text), {"main", "main"},
                                    [&answers](cuspira::HttpResponse) { ++answers; });
      settle();
      require(answers <= 1);
    }
    settle();
  }

 private:
  static const cuspira::config::Permissions& permissions() {
    static const auto table = cuspira::config::Permissions::core_default();
    return table;
  }
  void settle() {
    while (main_.run_all() + worker_.run_all() > 0) {
    }
  }

  std::ostringstream diagnostics_;
  bridge::fakes::RecordingSink sink_;
  bridge::fakes::QueueExecutor main_;
  bridge::fakes::QueueExecutor worker_;
  cuspira::fuzz::RecordingWindows windows_;
  bridge::Bridge bridge_;
  std::string data_id_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Harness harness;
  for (;;) {
    const auto end = input.find(kSeparator);
    harness.run(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kSeparator.size());
  }
  return 0;
}
