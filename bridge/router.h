// The common path of every bridge request, whichever transport brought it: the invoke
// key check, the access decision and the dispatch to the command group or component
// registered under the key's name.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/responder.h"
#include "bridge/types.h"
#include "config/permissions.h"

namespace cuspira::bridge {

// The top-level document a request arrived for: the web view's current document when the
// request reached the bridge, and whether it is one of the web app's own.
struct DocumentContext {
  DocumentRef document;
  bool app_document = false;
};

// One admitted call, as a command group receives it.
struct Call {
  std::string group;    // "window" for "plugin:window|title"; the bare name otherwise
  std::string command;  // "title"; empty for a bare name
  InvokeRequest request;
  config::CallerLabels caller;
  config::Grant grant;  // the permission entries that admitted the call
  Responder responder;  // answer exactly once, from any thread
  // What the access decision took the sender for: local only for the web app's own
  // documents that carried the web app's key.
  config::RequestOrigin origin;
  DocumentContext document;

  const nlohmann::json* json_body() const { return std::get_if<nlohmann::json>(&request.body); }
};

// A command: the one shape of everything that serves a page call, in a core group, a
// component or the application's own commands. Receives one admitted call and returns
// its answer; a command that answers later keeps a copy of `call.responder`, answers
// through it (once, from any thread) and returns `InvokeReply::later()`. An exception it
// throws becomes the call's error answer.
using Command = std::function<InvokeReply(const Call& call)>;

// The commands registered under one name: a core group, a component, or the
// application's bare command names. Synchronous commands run on the main thread inside
// dispatch; asynchronous ones on the worker executor. A command name the table does not
// know is answered "Command <name> not found". Filled before it is registered
// (start-up thread); read-only afterwards.
class CommandTable {
 public:
  void add(std::string name, Command command);
  void add_async(std::string name, Command command);

  // The command names the table serves, in name order.
  std::vector<std::string> names() const;
  // Runs the call's command (main thread) and answers for it; `run_on_worker` (empty:
  // run here) takes the asynchronous ones. `name` is the command name the call
  // addresses in this table.
  void run(const std::string& name, Call call, const Executor& run_on_worker) const;

 private:
  struct Entry {
    Command command;
    bool async = false;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

struct RouterSettings {
  std::string invoke_key;  // this launch's key, given only to the web app's documents
  const config::Permissions* permissions = nullptr;  // must outlive the router
  url::Url frontend;                                 // the web app's base URL
  std::vector<std::string> app_schemes;              // schemes the application serves itself
  std::ostream* diagnostics = nullptr;               // standard error in the program
  std::string foreign_key;                           // this launch's key for every other document
  // The clock that paces the wrong-key lines (tests replace it).
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// How many wrong-key lines the diagnostics stream gets at most per kKeyLogWindow; the
// rest of a burst is counted and the count is written with the next line that goes out.
inline constexpr int kKeyLogLines = 5;
inline constexpr std::chrono::seconds kKeyLogWindow{10};
// A received key is quoted up to this many bytes in the line; the rest is only counted.
inline constexpr std::size_t kKeyLogQuote = 64;

class Router {
 public:
  // `run_on_worker` runs the tables' asynchronous commands (empty: on the main thread).
  explicit Router(RouterSettings settings, Executor run_on_worker = {});
  ~Router();

  // Registers the commands of the group or component `name` (start-up, before the first
  // request). A later registration under the same name replaces the earlier one.
  void register_group(std::string name, CommandTable commands);
  // Sets the application's own commands, addressed by bare names; a name it does not
  // serve is answered "Command <name> not found". Start-up, before the first request.
  void set_app_commands(CommandTable commands);

  // Runs the common path for one request (main thread). A request with neither key is
  // dropped: it gets no answer, and one line naming the received key (never an expected
  // one) goes to the diagnostics stream, at most kKeyLogLines per kKeyLogWindow. A request
  // with the foreign key is decided as coming from a foreign origin, whatever it claims.
  // Every other request is answered through `responder` exactly once. Returns false for a
  // dropped request (its transport must keep it unanswered), true otherwise.
  bool handle(InvokeRequest request, config::CallerLabels caller, Responder responder,
              DocumentContext document = {}) const;

 private:
  void report_key_mismatch(std::string_view received) const;
  void dispatch(Call call) const;

  struct KeyLog;
  RouterSettings settings_;
  Executor run_on_worker_;
  std::unique_ptr<KeyLog> key_log_;
  std::map<std::string, CommandTable, std::less<>> groups_;
  CommandTable app_commands_;
};

// Splits "plugin:<name>|<command>" into name and command; a bare name gives
// {name, ""}. A plugin key without "|" gives {rest, ""}.
std::pair<std::string, std::string> split_command_key(std::string_view key);

// Whether `received` equals `expected`, compared in time independent of where they differ.
// An empty `expected` matches nothing. Pure; any thread.
bool key_equals(std::string_view received, std::string_view expected);

}  // namespace cuspira::bridge
