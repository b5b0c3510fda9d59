// The "app" command group: the application's identity as the configuration states it,
// what the shell offers, and listeners for application-level events.
#include "bridge/channel.h"
#include "bridge/events.h"
#include "config/app_config.h"
#include "shell/command_args.h"
#include "shell/commands/commands.h"
#include "shell/names.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;

namespace {

cuspira::Result<std::string> event_arg(const CommandArgs& args) {
  CUSPIRA_TRY(event, args.text("event"));
  if (event->empty() || !bridge::is_valid_event_name(*event)) {
    return args.invalid("event", bridge::kEventNameMessage);
  }
  return event;
}

cuspira::Result<std::uint32_t> channel_arg(const CommandArgs& args) {
  CUSPIRA_TRY(handler, args.value("handler"));
  auto id = bridge::parse_channel_arg(**handler);
  if (!id) return args.invalid("handler", id.error());
  return id;
}

// Application-level events (a mobile system's back button and the like) never happen on
// a desktop, so listeners are checked and accepted, and nothing is ever sent to them.
bridge::InvokeReply register_listener(const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  auto event = event_arg(args);
  if (!event) return bridge::InvokeReply::error(event.error());
  auto channel = channel_arg(args);
  if (!channel) return bridge::InvokeReply::error(channel.error());
  return bridge::InvokeReply::json(nullptr);
}

// The channel to remove: `handler` as for registering, or its number as `id`.
cuspira::Result<std::uint32_t> removed_channel(const CommandArgs& args, const bridge::Call& call) {
  const nlohmann::json* body = call.json_body();
  bool has_id =
      body != nullptr && body->is_object() && body->contains("id") && !(*body)["id"].is_null();
  if (!has_id) return channel_arg(args);
  CUSPIRA_TRY(id,
              args.integer_in("id", 0, UINT32_MAX, "expected a channel id from 0 to 4294967295"));
  return static_cast<std::uint32_t>(*id);
}

bridge::InvokeReply remove_listener(const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  auto event = event_arg(args);
  if (!event) return bridge::InvokeReply::error(event.error());
  auto channel = removed_channel(args, call);
  if (!channel) return bridge::InvokeReply::error(channel.error());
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
  table.add("register_listener", register_listener);
  table.add("remove_listener", remove_listener);
  return table;
}

}  // namespace casement::commands
