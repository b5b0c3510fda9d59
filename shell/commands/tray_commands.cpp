// The "tray" command group: status-area icons that a page creates, changes and removes.
// Icons are resources (kind "TrayIcon"); the page also names each one with an id of its
// own, which `get_by_id` and `remove_by_id` look up. All commands run on the main thread.
#include <map>
#include <memory>

#include "bridge/channel.h"
#include "config/app_config.h"
#include "shell/command_args.h"
#include "shell/commands/commands.h"
#include "shell/commands/path_ops.h"
#include "shell/image.h"
#include "shell/page_menu.h"
#include "shell/tray.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;
using nlohmann::json;

namespace {

// The page's icon ids and the resource behind each. Entries of icons closed through the
// resources group are dropped when next looked up. An icon leaves the resource table
// before it closes, and resource ids are never reused, so an id whose resource is still
// in the table names an open icon with that id.
struct TrayIds {
  std::map<std::string, ResourceId, std::less<>> rids;
  std::uint64_t next_generated = 1;

  std::shared_ptr<TrayIcon> live(App& app, std::string_view id) {
    auto it = rids.find(id);
    if (it == rids.end()) return nullptr;
    auto icon = app.resources().get<TrayIcon>(it->second, "TrayIcon");
    if (icon) return *icon;
    rids.erase(it);
    return nullptr;
  }
  std::string generate(App& app) {
    std::string id;
    do {
      id = "tray-" + std::to_string(next_generated++);
    } while (live(app, id));
    return id;
  }
};

cuspira::Result<std::optional<tray::Pixmap>> pixmap_for(App& app, std::optional<ResourceId> rid) {
  if (!rid) return std::optional<tray::Pixmap>{};
  CUSPIRA_TRY(image, app.resources().get<Image>(*rid, "image"));
  const Image& pixels = **image;
  return std::optional<tray::Pixmap>{
      tray::pixmap_from_rgba(pixels.rgba(), pixels.width(), pixels.height())};
}

// The menu or submenu a menu argument names; a pair's kind must match the node's.
cuspira::Result<std::shared_ptr<PageMenuNode>> menu_for(App& app,
                                                        const std::optional<tray::MenuRef>& ref) {
  if (!ref) return std::shared_ptr<PageMenuNode>{};
  auto found = app.resources().find(ref->rid);
  if (!found) return cuspira::Error{ResourceTable::not_found(ref->rid)};
  auto menu = std::dynamic_pointer_cast<PageMenuNode>(found);
  std::string expected = ref->kind.value_or("Menu");
  bool fits =
      menu && is_container(menu->menu_kind()) && (!ref->kind || *ref->kind == found->kind());
  if (!fits) return cuspira::Error{ResourceTable::wrong_kind(ref->rid, found->kind(), expected)};
  return menu;
}

// The event sink that forwards to the page's handler channel, if the call gave one.
cuspira::Result<TrayEventSink> handler_sink(App& app, const bridge::Call& call,
                                            const std::string& id) {
  const json* body = call.json_body();
  auto it = body->find("handler");
  if (it == body->end() || it->is_null()) return TrayEventSink{};
  auto channel_id = bridge::parse_channel_arg(*it);
  if (!channel_id) {
    return cuspira::Error{"invalid args `handler` for command `" + call.command +
                          "`: " + channel_id.error()};
  }
  auto channel = std::make_shared<bridge::Channel>(
      app.bridge().open_channel(*channel_id, call.document.document));
  return TrayEventSink(
      [channel, id](const tray::Event& event) { channel->send(tray::event_json(id, event)); });
}

bridge::InvokeReply create(App& app, TrayIds& ids, const bridge::Call& call) {
  auto options = tray::parse_options(call.command, call.json_body());
  if (!options) return bridge::InvokeReply::error(options.error());
  if (options->id && ids.live(app, *options->id)) {
    return bridge::InvokeReply::error("a tray icon with id `" + *options->id + "` already exists");
  }
  auto icon = pixmap_for(app, options->icon);
  if (!icon) return bridge::InvokeReply::error(icon.error());
  auto menu = menu_for(app, options->menu);
  if (!menu) return bridge::InvokeReply::error(menu.error());
  TrayIconSpec spec;
  spec.id = options->id ? *options->id : ids.generate(app);
  auto sink = handler_sink(app, call, spec.id);
  if (!sink) return bridge::InvokeReply::error(sink.error());
  spec.icon = std::move(*icon);
  spec.menu = std::move(*menu);
  spec.tooltip = options->tooltip;
  spec.title = options->title;
  spec.show_menu_on_left_click = options->show_menu_on_left_click;
  spec.app_name = app.config().product_name();
  // options->icon_as_template is checked but has no effect on Linux.
  auto created = TrayIcon::create(std::move(spec), std::move(*sink));
  if (!created) return bridge::InvokeReply::error(created.error());
  ResourceId rid = app.resources().add(*created);
  ids.rids[(*created)->id()] = rid;
  return bridge::InvokeReply::json(json::array({rid, (*created)->id()}));
}

// Runs `change` on the icon named by the call's `rid`.
template <typename Change>
bridge::InvokeReply with_icon(App& app, const bridge::Call& call, Change change) {
  auto rid = resource_id_arg(call, "rid");
  if (!rid) return bridge::InvokeReply::error(rid.error());
  auto icon = app.resources().get<TrayIcon>(*rid, "TrayIcon");
  if (!icon) return bridge::InvokeReply::error(icon.error());
  return unit_reply(change(**icon));
}

cuspira::Status set_icon(App& app, const bridge::Call& call, TrayIcon& icon) {
  CUSPIRA_TRY(rid, tray::optional_resource_id(call.command, call.json_body(), "icon"));
  CUSPIRA_TRY(pixmap, pixmap_for(app, *rid));
  icon.set_icon(std::move(*pixmap));
  return cuspira::ok_status();
}

// The template flag is a macOS drawing mode that Linux status areas lack: the argument is
// checked and has no effect.
cuspira::Status check_template_flag(const bridge::Call& call) {
  CUSPIRA_TRY(flag, tray::boolean_arg(call.command, call.json_body(), "asTemplate"));
  return cuspira::ok_status();
}

cuspira::Status set_menu(App& app, const bridge::Call& call, TrayIcon& icon) {
  CUSPIRA_TRY(ref, tray::optional_menu_ref(call.command, call.json_body(), "menu"));
  CUSPIRA_TRY(menu, menu_for(app, *ref));
  icon.set_menu(std::move(*menu));
  return cuspira::ok_status();
}

// Linux writes no icon files (the image travels as pixels): the path is checked and has
// no effect.
cuspira::Status check_temp_dir(const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  CUSPIRA_TRY(path, args.optional_text("path"));
  if (*path && !paths::is_absolute(**path)) {
    return args.invalid("path", "expected an absolute path or null");
  }
  return cuspira::ok_status();
}

// A setter taking one optional text argument `key`.
template <typename Setter>
cuspira::Status set_text(const bridge::Call& call, std::string_view key, Setter setter) {
  CUSPIRA_TRY(text, CommandArgs(call.command, call.json_body()).optional_text(key));
  setter(std::move(*text));
  return cuspira::ok_status();
}

// A setter taking one boolean argument `key`.
template <typename Setter>
cuspira::Status set_flag(const bridge::Call& call, std::string_view key, Setter setter) {
  CUSPIRA_TRY(flag, tray::boolean_arg(call.command, call.json_body(), key));
  setter(*flag);
  return cuspira::ok_status();
}

void add_setters(bridge::CommandTable& table, App& app) {
  table.add("set_icon", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon& icon) { return set_icon(app, call, icon); });
  });
  table.add("set_icon_with_as_template", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon& icon) {
      if (auto flag = check_template_flag(call); !flag) return flag;
      return set_icon(app, call, icon);
    });
  });
  table.add("set_icon_as_template", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon&) { return check_template_flag(call); });
  });
  table.add("set_menu", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon& icon) { return set_menu(app, call, icon); });
  });
  table.add("set_tooltip", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon& icon) {
      return set_text(call, "tooltip", [&](auto text) { icon.set_tooltip(std::move(text)); });
    });
  });
  table.add("set_title", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon& icon) {
      return set_text(call, "title", [&](auto text) { icon.set_title(std::move(text)); });
    });
  });
  table.add("set_visible", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon& icon) {
      return set_flag(call, "visible", [&](bool on) { icon.set_visible(on); });
    });
  });
  table.add("set_show_menu_on_left_click", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon& icon) {
      return set_flag(call, "onLeft", [&](bool on) { icon.set_show_menu_on_left_click(on); });
    });
  });
  table.add("set_temp_dir_path", [&app](const bridge::Call& call) {
    return with_icon(app, call, [&](TrayIcon&) { return check_temp_dir(call); });
  });
}

}  // namespace

bridge::CommandTable tray_group(App& app) {
  bridge::CommandTable table;
  auto ids = std::make_shared<TrayIds>();
  table.add("new", [&app, ids](const bridge::Call& call) { return create(app, *ids, call); });
  table.add("get_by_id", [&app, ids](const bridge::Call& call) {
    auto id = CommandArgs(call.command, call.json_body()).text("id");
    if (!id) return bridge::InvokeReply::error(id.error());
    auto icon = ids->live(app, *id);
    return bridge::InvokeReply::json(icon ? json(ids->rids[*id]) : json(nullptr));
  });
  table.add("remove_by_id", [&app, ids](const bridge::Call& call) {
    auto id = CommandArgs(call.command, call.json_body()).text("id");
    if (!id) return bridge::InvokeReply::error(id.error());
    if (ids->live(app, *id)) {
      ResourceId rid = ids->rids[*id];
      ids->rids.erase(*id);
      return unit_reply(app.resources().close(rid));
    }
    return bridge::InvokeReply::json(nullptr);
  });
  add_setters(table, app);
  return table;
}

}  // namespace casement::commands
