// The "resources" command group: closing what a page created (images, menus, tray icons).
#include "shell/command_args.h"
#include "shell/commands/commands.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;

cuspira::Result<ResourceId> resource_id_arg(const bridge::Call& call, std::string_view key) {
  CommandArgs args(call.command, call.json_body());
  // The range is checked before the cast, so a number such as 4294967297 is refused instead of
  // being narrowed to another id. The tray commands read their `rid` through this function too.
  CUSPIRA_TRY(id,
              args.integer_in(key, 1, UINT32_MAX, "expected a resource id from 1 to 4294967295"));
  return static_cast<ResourceId>(*id);
}

bridge::CommandTable resources_group(App& app) {
  bridge::CommandTable table;
  // The command holds `app` by reference, so `app` must outlive the table.
  table.add("close", [&app](const bridge::Call& call) {
    auto rid = resource_id_arg(call, "rid");
    if (!rid) return bridge::InvokeReply::error(rid.error());
    return unit_reply(app.resources().close(*rid));
  });
  return table;
}

}  // namespace casement::commands
