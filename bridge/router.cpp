#include "bridge/router.h"

#include <exception>
#include <mutex>

#include "common/main_thread.h"
#include "common/names.h"

namespace cuspira::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Runs `run` so that an exception it throws becomes the error answer of the call that
// `responder` answers, instead of escaping into the shell's event loop.
template <typename Run>
void run_guarded(const Responder& responder, Run&& run) {
  try {
    run();
  } catch (const std::exception& e) {
    responder.respond(InvokeReply::error(std::string_view(e.what())));
  } catch (...) {
    responder.respond(InvokeReply::error(std::string_view("command failed")));
  }
}

// Runs one command and answers with its reply, unless it answers later itself.
void run_command(const Command& command, const Call& call) {
  run_guarded(call.responder, [&] { call.responder.respond(command(call)); });
}

}  // namespace

std::pair<std::string, std::string> split_command_key(std::string_view key) {
  if (key.substr(0, kPluginPrefix.size()) != kPluginPrefix) return {std::string(key), ""};
  key.remove_prefix(kPluginPrefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return {std::string(key), ""};
  return {std::string(key.substr(0, bar)), std::string(key.substr(bar + 1))};
}

void CommandTable::add(std::string name, Command command) {
  commands_[std::move(name)] = Entry{std::move(command), false};
}

void CommandTable::add_async(std::string name, Command command) {
  commands_[std::move(name)] = Entry{std::move(command), true};
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : commands_) out.push_back(name);
  return out;
}

void CommandTable::run(const std::string& name, Call call, const Executor& run_on_worker) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    call.responder.respond(InvokeReply::error("Command " + name + " not found"));
    return;
  }
  const Command& command = it->second.command;
  if (it->second.async && run_on_worker) {
    // The worker's task owns the call and a copy of the command.
    run_on_worker([command, call = std::move(call)] { run_command(command, call); });
  } else {
    run_command(command, call);  // the call itself, nothing copied
  }
}

void Router::register_group(std::string name, CommandTable commands) {
  groups_[std::move(name)] = std::move(commands);
}

void Router::set_app_commands(CommandTable commands) { app_commands_ = std::move(commands); }

bool key_equals(std::string_view received, std::string_view expected) {
  if (expected.empty()) return false;
  unsigned char diff = received.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < received.size(); ++i) {
    diff |= static_cast<unsigned char>(received[i] ^ expected[i % expected.size()]);
  }
  return diff == 0;
}

// Paces the wrong-key lines: a page that sends requests with made-up keys in a loop
// must not be able to fill a log.
struct Router::KeyLog {
  std::mutex mutex;
  std::chrono::steady_clock::time_point window_start{};
  bool started = false;
  int written = 0;               // lines written in the current window
  std::uint64_t suppressed = 0;  // lines left out since the last one written
};

Router::Router(RouterSettings settings, Executor run_on_worker)
    : settings_(std::move(settings)),
      run_on_worker_(std::move(run_on_worker)),
      key_log_(std::make_unique<KeyLog>()) {}

Router::~Router() = default;

void Router::report_key_mismatch(std::string_view received) const {
  if (settings_.diagnostics == nullptr) return;
  const auto now = settings_.clock ? settings_.clock() : std::chrono::steady_clock::now();
  std::uint64_t left_out = 0;
  {
    std::lock_guard lock(key_log_->mutex);
    KeyLog& log = *key_log_;
    if (!log.started || now - log.window_start >= kKeyLogWindow) {
      log.started = true;
      log.window_start = now;
      log.written = 0;
    }
    if (log.written >= kKeyLogLines) {
      ++log.suppressed;
      return;
    }
    ++log.written;
    left_out = log.suppressed;
    log.suppressed = 0;
  }
  // The received key comes from the page: quoted as JSON so it stays on one line, and cut
  // so that its length cannot make the line long.
  std::ostream& out = *settings_.diagnostics;
  out << names::kShellName << ": dropped a bridge request whose invoke key did not match; received "
      << dump_json(received.substr(0, kKeyLogQuote));
  if (received.size() > kKeyLogQuote) out << " (cut from " << received.size() << " bytes)";
  if (left_out > 0) out << " (" << left_out << " similar lines left out before this one)";
  out << '\n';
  out.flush();
}

bool Router::handle(InvokeRequest request, config::CallerLabels caller, Responder responder,
                    DocumentContext document) const {
  CUSPIRA_ASSERT_MAIN_THREAD();
  const bool app_key = key_equals(request.invoke_key, settings_.invoke_key);
  const bool foreign_key = !app_key && key_equals(request.invoke_key, settings_.foreign_key);
  if (!app_key && !foreign_key) {
    report_key_mismatch(request.invoke_key);
    responder.discard();  // no answer at all: the page's promise stays pending
    return false;
  }
  if (!request.body_error.empty()) {
    responder.respond(InvokeReply::error(std::string_view(request.body_error)));
    return true;
  }
  if (settings_.permissions == nullptr) {
    responder.respond(InvokeReply::error(config::not_allowed_message(request.command)));
    return true;
  }
  // The foreign key proves the sender is not one of the web app's documents; what the
  // request says about its origin does not matter then.
  const auto origin =
      foreign_key
          ? config::RequestOrigin{config::RequestOrigin::Kind::kRemote, "null"}
          : config::classify_origin(request.origin, settings_.frontend, settings_.app_schemes);
  auto grant = settings_.permissions->decide(request.command, caller, origin);
  if (!grant) {
    responder.respond(InvokeReply::error(grant.error()));
    return true;
  }
  auto [group, command] = split_command_key(request.command);
  dispatch(Call{std::move(group), std::move(command), std::move(request), std::move(caller),
                std::move(grant).value(), std::move(responder), origin, std::move(document)});
  return true;
}

void Router::dispatch(Call call) const {
  const bool plugin = call.request.command.substr(0, kPluginPrefix.size()) == kPluginPrefix;
  if (!plugin) {
    // A bare name: the application's own command of that name.
    const std::string name = call.group;
    app_commands_.run(name, std::move(call), run_on_worker_);
    return;
  }
  auto it = groups_.find(call.group);
  if (it == groups_.end()) {
    call.responder.respond(InvokeReply::error("plugin " + call.group + " not found"));
    return;
  }
  const std::string name = call.command;
  it->second.run(name, std::move(call), run_on_worker_);
}

}  // namespace cuspira::bridge
