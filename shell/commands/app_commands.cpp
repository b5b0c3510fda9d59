// The "app" command group: the application's identity as the configuration states it,
// what the shell offers, and listeners for application-level events.
#include <map>
#include <memory>
#include <set>

#include "bridge/channel.h"
#include "bridge/events.h"
#include "shell/commands/command_args.h"
#include "shell/commands/commands.h"
#include "shell/names.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;

namespace {

// Channels registered per application-level event name. Only touched by synchronous
// commands, so only on the main thread.
using ListenerRegistry = std::map<std::string, std::set<std::uint32_t>, std::less<>>;

cuspira::Result<std::string> event_arg(const CommandArgs& args, std::string_view command) {
  auto event = args.text("event");
  if (!event) return cuspira::Error{event.error()};
  if (event->empty() || !bridge::is_valid_event_name(*event)) {
    return cuspira::Error{"invalid args `event` for command `" + std::string(command) +
                          "`: " + std::string(bridge::kEventNameMessage)};
  }
  return event;
}

cuspira::Result<std::uint32_t> channel_arg(const CommandArgs& args, std::string_view command) {
  auto handler = args.value("handler");
  if (!handler) return cuspira::Error{handler.error()};
  auto id = bridge::parse_channel_arg(**handler);
  if (!id) {
    return cuspira::Error{"invalid args `handler` for command `" + std::string(command) +
                          "`: " + id.error()};
  }
  return id;
}

bridge::InvokeReply register_listener(ListenerRegistry& registry, const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  auto event = event_arg(args, call.command);
  if (!event) return bridge::InvokeReply::error(event.error());
  auto channel = channel_arg(args, call.command);
  if (!channel) return bridge::InvokeReply::error(channel.error());
  registry[*event].insert(*channel);
  return bridge::InvokeReply::json(nullptr);
}

// The channel to remove: `handler` as for registering, or its number as `id`.
cuspira::Result<std::uint32_t> removed_channel(const CommandArgs& args, const bridge::Call& call) {
  const nlohmann::json* body = call.json_body();
  bool has_id =
      body != nullptr && body->is_object() && body->contains("id") && !(*body)["id"].is_null();
  if (!has_id) return channel_arg(args, call.command);
  auto id = args.integer("id");
  if (!id) return cuspira::Error{id.error()};
  if (*id < 0 || *id > UINT32_MAX) {
    return cuspira::Error{"invalid args `id` for command `" + call.command +
                          "`: expected a channel id from 0 to 4294967295"};
  }
  return static_cast<std::uint32_t>(*id);
}

bridge::InvokeReply remove_listener(ListenerRegistry& registry, const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  auto event = event_arg(args, call.command);
  if (!event) return bridge::InvokeReply::error(event.error());
  auto channel = removed_channel(args, call);
  if (!channel) return bridge::InvokeReply::error(channel.error());
  auto it = registry.find(*event);
  if (it != registry.end()) {
    it->second.erase(*channel);
    if (it->second.empty()) registry.erase(it);
  }
  return bridge::InvokeReply::json(nullptr);
}

}  // namespace

bridge::CommandTable app_group(App& app) {
  bridge::CommandTable table;
  table.add("version", [&app](const bridge::Call&) {
    return bridge::InvokeReply::json(app.config().version_text());
  });
  table.add("name", [&app](const bridge::Call&) {
    return bridge::InvokeReply::json(app.config().product_name());
  });
  table.add(std::string(names::kShellVersionCommand), [](const bridge::Call&) {
    return bridge::InvokeReply::json(std::string(names::kShellVersion));
  });
  table.add("identifier", [&app](const bridge::Call&) {
    return bridge::InvokeReply::json(app.config().bundle_identifier());
  });
  // The build carries no record of how it was packaged, so the answer is "unknown".
  table.add("bundle_type", [](const bridge::Call&) { return bridge::InvokeReply::json(nullptr); });
  // The shell builds any number of windows; this program happens to open one.
  table.add("supports_multiple_windows",
            [](const bridge::Call&) { return bridge::InvokeReply::json(true); });
  auto registry = std::make_shared<ListenerRegistry>();
  table.add("register_listener",
            [registry](const bridge::Call& call) { return register_listener(*registry, call); });
  table.add("remove_listener",
            [registry](const bridge::Call& call) { return remove_listener(*registry, call); });
  return table;
}

}  // namespace casement::commands
