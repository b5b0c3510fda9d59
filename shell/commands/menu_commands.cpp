// The "menu" command group: menus, submenus and items a page builds, shows as the
// application's or a window's menubar or as a popup, and changes while they are shown.
// Every node is a resource the page holds by id; a node is named in arguments by its
// resource id and kind, `{rid, kind}`, or as a pair `[rid, kind]`.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/channel.h"
#include "config/app_config.h"
#include "shell/command_args.h"
#include "shell/commands/commands.h"
#include "shell/page_menu.h"
#include "shell/page_menu_view.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;
using cuspira::Error;
using cuspira::Result;
using nlohmann::json;
using NodePtr = std::shared_ptr<PageMenuNode>;

namespace {

// The triple [rid, id, kind] carries the node's text id in the middle, so it is not the [rid,
// kind] pair that pair_ref accepts; a page has to drop the id before naming the node in a later
// call.
json ref_json(const PageMenuNode& node) {
  return json::array({node.rid(), node.id(), node.kind()});
}

// `key` serves the error text alone, so the same check works for a top-level `kind` argument and
// for the second half of a pair such as items[2].
Result<PageMenuKind> parse_kind(const bridge::Call& call, std::string_view key, const json& value) {
  if (!value.is_string()) {
    return invalid_arg(call.command, key,
                       "expected a menu kind string, found " + describe_json_type(value));
  }
  auto kind = parse_page_menu_kind(value.get<std::string>());
  if (!kind) {
    return invalid_arg(call.command, key,
                       "unknown menu kind \"" + value.get<std::string>() +
                           "\" (expected Menu, Submenu, MenuItem, Check, Icon or Predefined)");
  }
  return *kind;
}

// The node `rid` of kind `kind`, with the resource table's error texts.
Result<NodePtr> lookup(App& app, ResourceId rid, PageMenuKind kind) {
  const std::string name(page_menu_kind_name(kind));
  CUSPIRA_TRY(node, app.resources().get<PageMenuNode>(rid, name));
  // Nodes of every kind share one C++ type, so the typed lookup above cannot tell a Check from a
  // Submenu. Without this comparison, a rid of a Check sent with kind "Submenu" would be accepted.
  if ((*node)->menu_kind() != kind) {
    return Error{ResourceTable::wrong_kind(rid, (*node)->kind(), name)};
  }
  return *node;
}

// The node named by the call's `rid` and `kind` arguments.
Result<NodePtr> target(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(rid, resource_id_arg(call, "rid"));
  CUSPIRA_TRY(kind_value, CommandArgs(call.command, call.json_body()).value("kind"));
  CUSPIRA_TRY(kind, parse_kind(call, "kind", **kind_value));
  return lookup(app, *rid, *kind);
}

// A `[rid, kind]` pair at `key` (the key names it in errors).
Result<NodePtr> pair_ref(App& app, const bridge::Call& call, const std::string& key,
                         const json& value) {
  // The size test comes first so that value[0] is read only from an array of two. Negative numbers
  // and fractions such as 3.0 fail here, while 0 passes and is refused by the range check below.
  if (!value.is_array() || value.size() != 2 || !value[0].is_number_unsigned()) {
    return invalid_arg(
        call.command, key,
        "expected an item reference [rid, kind], found " +
            (value.is_array() ? "an array of another shape" : describe_json_type(value)));
  }
  // Read at 64 bits and checked before the cast to ResourceId; narrowing first would turn
  // 4294967297 into the valid-looking id 1.
  const auto rid = value[0].get<std::uint64_t>();
  if (rid < 1 || rid > UINT32_MAX) {
    return invalid_arg(call.command, key, "expected a resource id from 1 to 4294967295");
  }
  CUSPIRA_TRY(kind, parse_kind(call, key, value[1]));
  return lookup(app, static_cast<ResourceId>(rid), *kind);
}

// Resolves the whole list before returning, so one bad pair refuses all of it and the caller has
// changed nothing yet. Order is kept and duplicates are not filtered. A failure in the third pair
// of `items` is reported under the key items[2].
Result<std::vector<NodePtr>> pair_list(App& app, const bridge::Call& call, std::string_view key) {
  CUSPIRA_TRY(value, CommandArgs(call.command, call.json_body()).value(key));
  if (!(*value)->is_array()) {
    return invalid_arg(
        call.command, key,
        "expected an array of [rid, kind] pairs, found " + describe_json_type(**value));
  }
  std::vector<NodePtr> out;
  for (std::size_t i = 0; i < (*value)->size(); ++i) {
    CUSPIRA_TRY(
        node, pair_ref(app, call, std::string(key) + "[" + std::to_string(i) + "]", (**value)[i]));
    out.push_back(*node);
  }
  return out;
}

std::string holds_no_items(const PageMenuNode& node) {
  return "resource id " + std::to_string(node.rid()) + " is a " + node.kind() +
         ", which holds no items (only Menu and Submenu do)";
}

// The node of kind `kind` named by the call's `rid` (commands that take one kind only).
Result<NodePtr> target_of_kind(App& app, const bridge::Call& call, PageMenuKind kind) {
  CUSPIRA_TRY(rid, resource_id_arg(call, "rid"));
  return lookup(app, *rid, kind);
}

// Checks just the lower bound; the position is not compared with the number of children here, so
// that case rests with the node's own insert and remove_at.
Result<std::size_t> position_arg(const bridge::Call& call) {
  CUSPIRA_TRY(position,
              CommandArgs(call.command, call.json_body())
                  .integer_in("position", 0, INT64_MAX, "expected a position of 0 or more"));
  return static_cast<std::size_t>(*position);
}

// The window named by the optional `window` label, else the calling window.
Result<std::shared_ptr<Window>> window_arg(App& app, const bridge::Call& call) {
  // A label that names no open window is an error. It does not fall back to the calling window,
  // which is used only when no label is given.
  CUSPIRA_TRY(label, CommandArgs(call.command, call.json_body()).optional_text("window"));
  if (!*label) return calling_window(app, call);
  auto window = app.window(**label);
  if (!window || !window->is_open()) return Error{"window \"" + **label + "\" not found"};
  return window;
}

// Treats a body that is no object, an absent key and an explicit null alike, as nullptr. The
// pointer leads into the call's body and is not a copy, so it must not be kept after the call.
const json* optional_key(const bridge::Call& call, std::string_view key) {
  const json* body = call.json_body();
  if (!body || !body->is_object()) return nullptr;
  auto it = body->find(key);
  return it == body->end() || it->is_null() ? nullptr : &*it;
}

// --- creating nodes -------------------------------------------------------------------

// Creates the nodes of one `new` call. Every node made is a resource at once; when a
// later part of the options is refused, `rollback` closes them again.
class Builder {
 public:
  // The channel may be null, in which case items other than Predefined ones get no activate
  // handler. The builder keeps references to `app` and `call`, so it must not outlive the command
  // that made it.
  Builder(App& app, const bridge::Call& call, std::shared_ptr<bridge::Channel> channel)
      : app_(app), call_(call), channel_(std::move(channel)) {}

  Result<NodePtr> build(PageMenuKind kind, const json& options, const std::string& path);
  // Children are created before the node that holds them, so walking backwards closes a parent
  // before its new children. Close results are ignored so that one failure does not stop the rest.
  // Nodes the page passed in by reference are not in made_ and stay open.
  void rollback() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)app_.resources().close(*it);
  }

 private:
  // `path` is where in the options the problem lies. It is empty for the outermost object, which
  // then gets no prefix; a nested one reads like "items[0]: " followed by the reason.
  Error bad(const std::string& path, const std::string& reason) const {
    return invalid_arg(call_.command, "options", (path.empty() ? "" : path + ": ") + reason);
  }
  Result<PageMenuNode::Options> read_options(PageMenuKind kind, const json& options,
                                             const std::string& path) const;
  Result<NodePtr> child(const json& value, const std::string& path);
  NodePtr make(PageMenuKind kind, PageMenuNode::Options options);

  App& app_;
  const bridge::Call& call_;
  std::shared_ptr<bridge::Channel> channel_;
  // Ids of the nodes this builder created, in creation order, which rollback depends on.
  std::vector<ResourceId> made_;
};

// Accepts a plain name or an object with exactly one key, whose key is the name and whose value is
// ignored. An object with two keys is refused, since it would not be clear which one names the
// item.
Result<PredefinedItem> predefined_arg(const json& value) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    name = value.begin().key();  // {"About": {...}}: details have no Linux meaning
  } else {
    return Error{"`item` must be a predefined item name such as \"Copy\""};
  }
  auto item = parse_predefined_item(name);
  if (!item) {
    return Error{"unknown predefined item \"" + name +
                 "\" (expected Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, "
                 "Maximize, Fullscreen, Hide, HideOthers, ShowAll, BringAllToFront, "
                 "CloseWindow, Quit, About or Services)"};
  }
  return *item;
}

// Checks and converts one options object without creating any resource, so a refusal here leaves
// nothing of this node to undo. Absent and null keys keep the defaults of PageMenuNode::Options.
// Keys it does not know are ignored.
Result<PageMenuNode::Options> Builder::read_options(PageMenuKind kind, const json& options,
                                                    const std::string& path) const {
  PageMenuNode::Options out;
  const std::string kind_name(page_menu_kind_name(kind));
  auto text_of = [&](const char* key, std::string& into) -> cuspira::Status {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return cuspira::ok_status();
    if (!it->is_string()) {
      return bad(path,
                 "`" + std::string(key) + "` must be a string, found " + describe_json_type(*it));
    }
    into = it->get<std::string>();
    return cuspira::ok_status();
  };
  auto bool_of = [&](const char* key, bool& into) -> cuspira::Status {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return cuspira::ok_status();
    if (!it->is_boolean()) {
      return bad(path,
                 "`" + std::string(key) + "` must be a boolean, found " + describe_json_type(*it));
    }
    into = it->get<bool>();
    return cuspira::ok_status();
  };
  // Refuses a key that has a value on a kind that cannot use it. Null is let through for every
  // kind: {"icon": null} is fine on a MenuItem, {"icon": 5} is not.
  auto only_for = [&](const char* key, bool allowed, const char* who) -> cuspira::Status {
    auto it = options.find(key);
    if (allowed || it == options.end() || it->is_null()) return cuspira::ok_status();
    return bad(path, "`" + std::string(key) + "` is only for " + who + ", not for a " + kind_name);
  };
  // The braced list is evaluated in full, left to right, before the loop starts, so `out` may be
  // partly filled when an error is found; it is then discarded. The first failure in list order is
  // the one reported: "checked": "yes" on a MenuItem complains about the type, not about the kind.
  for (auto status :
       {text_of("id", out.id), text_of("text", out.text), bool_of("enabled", out.enabled),
        bool_of("checked", out.checked),
        only_for("checked", kind == PageMenuKind::kCheck, "Check items"),
        only_for("accelerator", has_accelerator(kind), "MenuItem, Check and Icon items"),
        only_for("icon", kind == PageMenuKind::kIcon, "Icon items"),
        only_for("item", kind == PageMenuKind::kPredefined, "Predefined items"),
        only_for("items", is_container(kind), "Menu and Submenu")}) {
    if (!status) return Error{status.error()};
  }
  // The only_for checks have already passed, so a value found here belongs to a kind that takes
  // accelerators.
  if (auto it = options.find("accelerator"); it != options.end() && !it->is_null()) {
    if (!it->is_string()) {
      return bad(path, "`accelerator` must be a string or null, found " + describe_json_type(*it));
    }
    auto accel = PageAccelerator::parse(it->get<std::string>());
    if (!accel) return bad(path, accel.error());
    out.accelerator = *accel;
  }
  if (auto it = options.find("icon"); it != options.end() && !it->is_null()) {
    // The range is tested at 64 bits before the value is read as a ResourceId, for the same reason
    // as in pair_ref. `||` stops at the first failed test, so the number is not read from a value
    // of another type.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() < 1 ||
        it->get<std::uint64_t>() > UINT32_MAX) {
      return bad(path, "`icon` must be an image resource id or null");
    }
    auto image = app_.resources().get<Image>(it->get<ResourceId>(), "image");
    if (!image) return bad(path, image.error());
    out.icon = *image;
  }
  // `item` is required for this kind alone. An empty `text`, whether left out or sent as "", is
  // replaced by the item's standard text, which may need the product name.
  if (kind == PageMenuKind::kPredefined) {
    auto it = options.find("item");
    if (it == options.end() || it->is_null()) return bad(path, "a Predefined item needs `item`");
    auto item = predefined_arg(*it);
    if (!item) return bad(path, item.error());
    out.predefined = *item;
    if (out.text.empty()) out.text = predefined_item_text(*item, app_.config().product_name());
  }
  return out;
}

// Turns checked options into a live node: create, add to the resource table, record for rollback,
// set the handler, hand over to the view. The children are attached later, by build.
NodePtr Builder::make(PageMenuKind kind, PageMenuNode::Options options) {
  auto node = PageMenuNode::create(kind, std::move(options));
  const ResourceId rid = app_.resources().add(node);
  // Recorded straight after the add, so the node is covered by rollback whatever fails later in
  // the call.
  made_.push_back(rid);
  // The id exists only once the table has taken the node, so it cannot be part of the create call.
  // Handlers and replies read it from the node.
  node->set_rid(rid);
  // Predefined items act through the view even when the call has a channel, so the page gets no
  // message from them. The handler captures the App pointer and not the builder, which is gone by
  // the time someone activates the item.
  if (kind == PageMenuKind::kPredefined) {
    App* app = &app_;
    node->set_activate_handler([app](PageMenuNode& n) {
      if (auto item = n.predefined()) page_menu_view(*app).perform(*item);
    });
  } else if (channel_) {
    // Every item made by one call reports on the call's channel; the channel ends when
    // the last of them is closed.
    node->set_activate_handler(
        [channel = channel_](PageMenuNode& n) { channel->send(json(n.id())); });
  }
  // Adoption comes last, when the node already has its rid and its handler.
  page_menu_view(app_).adopt(node);
  return node;
}

// The kind of a nested options object: its `kind`, else what its keys imply.
Result<PageMenuKind> nested_kind(const json& options) {
  // An explicit kind wins over the keys. An unknown kind is an error and does not fall through to
  // guessing.
  if (auto it = options.find("kind"); it != options.end() && !it->is_null()) {
    if (!it->is_string() || !parse_page_menu_kind(it->get<std::string>())) {
      return Error{"`kind` must be Submenu, MenuItem, Check, Icon or Predefined"};
    }
    return *parse_page_menu_kind(it->get<std::string>());
  }
  // The order decides when several keys are present: {"items": [], "checked": true} becomes a
  // Submenu, and read_options then refuses `checked`. contains also counts null values, so
  // {"checked": null} makes an unchecked-by-default Check and {"icon": null} an Icon item without
  // an icon.
  if (options.contains("items")) return PageMenuKind::kSubmenu;
  if (options.contains("item")) return PageMenuKind::kPredefined;
  if (options.contains("checked")) return PageMenuKind::kCheck;
  if (options.contains("icon")) return PageMenuKind::kIcon;
  return PageMenuKind::kItem;
}

// An array refers to a node that already exists and is used as it is; an object describes a new
// one and recurses into build. Only the new ones are recorded in made_, so a failed call does not
// close nodes the page held before.
Result<NodePtr> Builder::child(const json& value, const std::string& path) {
  if (value.is_array()) return pair_ref(app_, call_, "options." + path, value);
  if (!value.is_object()) {
    return bad(path, "an item must be an options object or a [rid, kind] pair, found " +
                         describe_json_type(value));
  }
  auto kind = nested_kind(value);
  if (!kind) return bad(path, kind.error());
  return build(*kind, value, path);
}

// Builds depth first: check this node's options, make the children, make the node, attach the
// children. On an error it returns at once and leaves the nodes made so far open, so whoever
// started the outermost build must call rollback.
Result<NodePtr> Builder::build(PageMenuKind kind, const json& options, const std::string& path) {
  if (!options.is_null() && !options.is_object()) {
    return bad(path, "expected an object, found " + describe_json_type(options));
  }
  // Having a named empty object makes both branches of the conditional lvalues, so `opts` refers
  // to the caller's options and does not copy the whole tree at each level.
  const json empty = json::object();
  const json& opts = options.is_object() ? options : empty;
  CUSPIRA_TRY(read, read_options(kind, opts, path));
  std::vector<NodePtr> children;
  if (auto it = opts.find("items"); it != opts.end() && !it->is_null()) {
    if (!it->is_array()) return bad(path, "`items` must be an array");
    for (std::size_t i = 0; i < it->size(); ++i) {
      // The path grows with the nesting: the second child of the root is "items[1]", and that
      // child's first item is "items[1].items[0]". Errors quote it so the page can find the entry.
      CUSPIRA_TRY(made, child((*it)[i], (path.empty() ? "" : path + ".") + "items[" +
                                            std::to_string(i) + "]"));
      children.push_back(*made);
    }
  }
  NodePtr node = make(kind, std::move(*read));
  // Kinds that hold no items end here, since read_options refused `items` for them; append is
  // called only when there is something to attach.
  if (children.empty()) return node;
  // The node and its new children are already in made_, so a refused append is undone by the same
  // rollback as any other error.
  if (auto added = node->append(children); !added) return bad(path, added.error());
  return node;
}

// --- commands -------------------------------------------------------------------------

bridge::InvokeReply reply(const Result<json>& result) {
  if (!result) return bridge::InvokeReply::error(result.error());
  return bridge::InvokeReply::json(*result);
}

// Checks `kind` and `handler` before anything is created, then lets the builder make the tree. The
// reply is [rid, id] without the kind, which the page itself supplied. Either the whole tree
// exists afterwards or its new nodes have been closed again.
Result<json> cmd_new(App& app, const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  CUSPIRA_TRY(kind_value, args.value("kind"));
  CUSPIRA_TRY(kind, parse_kind(call, "kind", **kind_value));
  std::shared_ptr<bridge::Channel> channel;
  if (const json* handler = optional_key(call, "handler")) {
    auto id = bridge::parse_channel_arg(*handler);
    if (!id) {
      return invalid_arg(call.command, "handler",
                         "expected a channel argument of the form __CHANNEL__:<id>");
    }
    // The channel is opened for the document that made the call. Shared ownership lets the
    // handlers of several nodes send on it after this function has returned.
    channel =
        std::make_shared<bridge::Channel>(app.bridge().open_channel(*id, call.document.document));
  }
  const json* options = optional_key(call, "options");
  Builder builder(app, call, std::move(channel));
  // Missing options are passed as null, which build treats as an empty object; a Predefined item
  // still fails then, because it needs `item`.
  auto node = builder.build(*kind, options ? *options : json(nullptr), "");
  if (!node) {
    builder.rollback();
    return Error{node.error()};
  }
  return json::array({(*node)->rid(), (*node)->id()});
}

// The Result<json> counterpart of unit_reply, so that commands with nothing to answer fit the
// signature that menu_group registers.
Result<json> unit(const cuspira::Status& status) {
  if (!status) return Error{status.error()};
  return json(nullptr);
}

using Edit = cuspira::Status (*)(PageMenuNode&, const std::vector<NodePtr>&);

// The common body of append and prepend, which differ only in `edit`. The menu and the full item
// list are resolved first, so a bad reference is reported before the menu is touched.
Result<json> cmd_add(App& app, const bridge::Call& call, Edit edit) {
  CUSPIRA_TRY(menu, target(app, call));
  CUSPIRA_TRY(items, pair_list(app, call, "items"));
  return unit(edit(**menu, *items));
}

// All three arguments are checked before the insert, so an invalid position argument also leaves
// the menu as it was.
Result<json> cmd_insert(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, target(app, call));
  CUSPIRA_TRY(items, pair_list(app, call, "items"));
  CUSPIRA_TRY(position, position_arg(call));
  return unit((*menu)->insert(*items, *position));
}

// The item is named by a [rid, kind] pair, so its kind has to match as well as its id.
Result<json> cmd_remove(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, target(app, call));
  CUSPIRA_TRY(value, CommandArgs(call.command, call.json_body()).value("item"));
  CUSPIRA_TRY(item, pair_ref(app, call, "item", **value));
  return unit((*menu)->remove(**item));
}

Result<json> cmd_remove_at(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, target(app, call));
  CUSPIRA_TRY(position, position_arg(call));
  CUSPIRA_TRY(removed, (*menu)->remove_at(*position));
  // The removed node is returned as [rid, id, kind] so the page can go on addressing it; null
  // means that remove_at succeeded without yielding a node.
  return *removed ? ref_json(**removed) : json(nullptr);
}

Result<json> cmd_items(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, target(app, call));
  // Asking a leaf for its items is an error, so the page can tell it from an empty Menu, which
  // answers [].
  if (!is_container((*menu)->menu_kind())) return Error{holds_no_items(**menu)};
  json out = json::array();
  for (const auto& child : (*menu)->children()) out.push_back(ref_json(*child));
  return out;
}

// Looks up by the text id, not by the resource id. Finding nothing is a success with the answer
// null.
Result<json> cmd_get(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, target(app, call));
  CUSPIRA_TRY(id, CommandArgs(call.command, call.json_body()).text("id"));
  auto found = (*menu)->find(*id);
  return found ? ref_json(*found) : json(nullptr);
}

// The number at `key` of an object, or nullptr.
const json* number_at(const json& object, const char* key) {
  auto it = object.find(key);
  // Whole numbers and fractions both count, so 3 and 3.5 are accepted while "3" is not.
  return it != object.end() && it->is_number() ? &*it : nullptr;
}

// Separates three outcomes: no `at` gives an empty optional, a usable point gives its value, and
// anything else is an error and is not treated as absent.
Result<std::optional<PagePoint>> point_arg(const bridge::Call& call) {
  const json* at = optional_key(call, "at");
  if (!at) return std::optional<PagePoint>();
  const json* point = at;
  // A {"Logical": {...}} wrapper is opened first, so {"Logical": {"x": 10, "y": 20}} and {"x": 10,
  // "y": 20} both give the point 10, 20. Any other wrapper has no x and y at its top level and is
  // refused below.
  if (at->is_object()) {
    if (auto logical = at->find("Logical"); logical != at->end()) point = &*logical;
  }
  const json* x = point->is_object() ? number_at(*point, "x") : nullptr;
  const json* y = point->is_object() ? number_at(*point, "y") : nullptr;
  if (!x || !y) {
    return invalid_arg(call.command, "at",
                       "expected {x, y} in logical pixels, found " + describe_json_type(*at));
  }
  return std::optional<PagePoint>(PagePoint{x->get<double>(), y->get<double>()});
}

Result<json> cmd_popup(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, target(app, call));
  // Checked before the window and the point are read, so a leaf gets this message even if the
  // other arguments are wrong too.
  if (!is_container((*menu)->menu_kind())) {
    return invalid_arg(call.command, "kind", "only a Menu or Submenu can pop up");
  }
  CUSPIRA_TRY(window, window_arg(app, call));
  CUSPIRA_TRY(at, point_arg(call));
  // A missing `at` reaches the view as an empty optional and is not replaced by 0, 0.
  return unit(page_menu_view(app).popup(*menu, **window, *at));
}

// --- the default menu as page nodes --------------------------------------------------

// The options object that rebuilds one entry of the default menu as page nodes.
json default_entry(const MenuItem& item) {
  // Produces the same JSON a page could send to `new`, so the default menu passes through the
  // builder's checks and handlers like any other.
  if (item.kind == MenuItem::Kind::kSeparator) {
    return json{{"kind", "Predefined"}, {"item", "Separator"}};
  }
  if (item.kind == MenuItem::Kind::kSubmenu) {
    json children = json::array();
    for (const auto& child : item.children) children.push_back(default_entry(child));
    json out{{"kind", "Submenu"}, {"text", item.text}, {"items", children}};
    // Left out when empty so that the node keeps the default id of its options.
    if (!item.id.empty()) out["id"] = item.id;
    return out;
  }
  // A role without a predefined counterpart becomes a Separator, which keeps the name lookup
  // supplied with a valid item. The entry's own id is not carried over.
  auto predefined = predefined_item_for_role(item.role);
  return json{
      {"kind", "Predefined"},
      {"text", item.text},
      {"item", std::string(predefined_item_name(predefined.value_or(PredefinedItem::kSeparator)))}};
}

// Builds a new tree on every call and answers only the Menu's rid. The channel is null: the
// predefined entries act through the view, and the Menu and Submenus get no handler.
Result<json> cmd_create_default(App& app, const bridge::Call& call) {
  const MenuModel model = default_menu(app.config().product_name());
  json items = json::array();
  for (const auto& submenu : model.submenus) items.push_back(default_entry(submenu));
  Builder builder(app, call, nullptr);
  auto menu = builder.build(PageMenuKind::kMenu, json{{"items", items}}, "");
  if (!menu) {
    builder.rollback();
    return Error{menu.error()};
  }
  return json((*menu)->rid());
}

Result<json> previous_rid(const NodePtr& previous) {
  return previous ? json(previous->rid()) : json(nullptr);
}

// The Menu named by the optional `rid`; null when it is absent.
Result<NodePtr> optional_menu(App& app, const bridge::Call& call) {
  // Only an absent or null rid gives the empty pointer; a rid that is present but wrong, or not a
  // Menu, is still an error.
  if (!optional_key(call, "rid")) return NodePtr{};
  return target_of_kind(app, call, PageMenuKind::kMenu);
}

Result<json> cmd_set_as_app_menu(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, optional_menu(app, call));
  // An absent rid hands the view a null menu. The reply is the rid of the menu that was set
  // before, or null if there was none.
  return previous_rid(page_menu_view(app).set_app_menu(*menu));
}

// Both the menu and the window are resolved before the view is called, so a bad argument leaves
// the current menubar in place. Unlike the application menu, setting a window's menu can fail, and
// the error is passed on.
Result<json> cmd_set_as_window_menu(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(menu, optional_menu(app, call));
  CUSPIRA_TRY(window, window_arg(app, call));
  CUSPIRA_TRY(previous, page_menu_view(app).set_window_menu(**window, *menu));
  return previous_rid(*previous);
}

// A macOS menu-bar role (the system's Window or Help menu). Linux menubars have no such
// roles: the Submenu is checked and nothing changes.
Result<json> cmd_menu_role(App& app, const bridge::Call& call) {
  // Needed for its early error return alone; the node itself is not used.
  CUSPIRA_TRY(submenu, target_of_kind(app, call, PageMenuKind::kSubmenu));
  return json(nullptr);
}

// Relies on json's own conversion, so a text query answers a string and a state query a boolean,
// while the error of a node that has no such property is kept.
template <typename T>
Result<json> as_json(const Result<T>& value) {
  if (!value) return Error{value.error()};
  return json(*value);
}

Result<json> cmd_set_text(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(node, target(app, call));
  CUSPIRA_TRY(text, CommandArgs(call.command, call.json_body()).text("text"));
  // Whether this kind has a text to set is decided by the node; its error becomes the reply.
  return unit((*node)->set_text(*text));
}

Result<json> cmd_set_enabled(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(node, target(app, call));
  CUSPIRA_TRY(enabled, CommandArgs(call.command, call.json_body()).boolean("enabled"));
  return unit((*node)->set_enabled(*enabled));
}

Result<json> cmd_set_checked(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(node, target(app, call));
  CUSPIRA_TRY(checked, CommandArgs(call.command, call.json_body()).boolean("checked"));
  return unit((*node)->set_checked(*checked));
}

Result<json> cmd_set_accelerator(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(node, target(app, call));
  CUSPIRA_TRY(text, CommandArgs(call.command, call.json_body()).optional_text("accelerator"));
  std::optional<PageAccelerator> accel;
  // An absent accelerator leaves `accel` empty, which is passed on as no accelerator. An empty
  // string is present, so it goes through the parser like any other text.
  if (*text) {
    auto parsed = PageAccelerator::parse(**text);
    if (!parsed) return invalid_arg(call.command, "accelerator", parsed.error());
    accel = *parsed;
  }
  return unit((*node)->set_accelerator(std::move(accel)));
}

Result<json> cmd_set_icon(App& app, const bridge::Call& call) {
  CUSPIRA_TRY(node, target(app, call));
  std::shared_ptr<const Image> icon;
  // An absent or null icon passes a null image to the node. An icon that is given must be a valid
  // image id, so a wrong id is an error and does not clear the icon.
  if (optional_key(call, "icon")) {
    CUSPIRA_TRY(rid, resource_id_arg(call, "icon"));
    CUSPIRA_TRY(image, app.resources().get<Image>(*rid, "image"));
    icon = *image;
  }
  return unit((*node)->set_icon(std::move(icon)));
}

}  // namespace

bridge::CommandTable menu_group(App& app) {
  bridge::CommandTable table;
  // The stored handler captures `fn` by value because this helper and its parameters are gone when
  // the command runs; only `app` is held by reference.
  auto add = [&](const char* name, Result<json> (*fn)(App&, const bridge::Call&)) {
    table.add(name, [&app, fn](const bridge::Call& call) { return reply(fn(app, call)); });
  };
  // For commands that read one node: resolves `rid` and `kind` in one place, so `read` gets an
  // existing node of the stated kind and cannot change it.
  auto add_query = [&](const char* name, std::function<Result<json>(const PageMenuNode&)> read) {
    table.add(name, [&app, read](const bridge::Call& call) {
      auto node = target(app, call);
      if (!node) return bridge::InvokeReply::error(node.error());
      return reply(read(**node));
    });
  };
  add("new", cmd_new);
  // Both lambdas must stay without captures, because `add` and cmd_add take plain function
  // pointers. The application therefore arrives as the parameter `a`.
  add("append", [](App& a, const bridge::Call& c) {
    return cmd_add(a, c,
                   [](PageMenuNode& m, const std::vector<NodePtr>& i) { return m.append(i); });
  });
  add("prepend", [](App& a, const bridge::Call& c) {
    return cmd_add(a, c,
                   [](PageMenuNode& m, const std::vector<NodePtr>& i) { return m.prepend(i); });
  });
  add("insert", cmd_insert);
  add("remove", cmd_remove);
  add("remove_at", cmd_remove_at);
  add("items", cmd_items);
  add("get", cmd_get);
  add("popup", cmd_popup);
  add("create_default", cmd_create_default);
  add("set_as_app_menu", cmd_set_as_app_menu);
  add("set_as_window_menu", cmd_set_as_window_menu);
  // Both names share one handler, which does not know which of them was called.
  add("set_as_windows_menu_for_nsapp", cmd_menu_role);
  add("set_as_help_menu_for_nsapp", cmd_menu_role);
  add_query("text", [](const PageMenuNode& n) { return as_json(n.text()); });
  add("set_text", cmd_set_text);
  add_query("is_enabled", [](const PageMenuNode& n) { return as_json(n.enabled()); });
  add("set_enabled", cmd_set_enabled);
  add_query("is_checked", [](const PageMenuNode& n) { return as_json(n.checked()); });
  add("set_checked", cmd_set_checked);
  add("set_accelerator", cmd_set_accelerator);
  add("set_icon", cmd_set_icon);
  return table;
}

}  // namespace casement::commands
