/*
 * Translates between a page's JSON and the values of the desktop's status-area protocol, in both
 * directions. Going in, the readers check a command's arguments and report a bad one as an error
 * for that command, while small value functions supply the pixels, tooltip, status and bus name.
 * Coming back, a method call from the host becomes an Event, and the Event becomes the JSON
 * message for the page. Nothing is kept between calls.
 */
#include "shell/tray_model.h"

#include <cmath>
#include <limits>

#include "shell/command_args.h"

namespace casement::tray {

using nlohmann::json;

// Moves alpha from last to first in each pixel: the bytes 10 20 30 FF become FF 10 20 30. Width
// and height are stored as given and not compared with the length of `rgba`, so the caller must
// pass matching values.
Pixmap pixmap_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                        std::uint32_t height) {
  Pixmap out;
  out.width = static_cast<std::int32_t>(width);
  out.height = static_cast<std::int32_t>(height);
  out.argb.resize(rgba.size());
  // The bound `i + 3` keeps an incomplete last pixel from being read; its bytes stay zero from the
  // resize.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out.argb[i] = rgba[i + 3];
    out.argb[i + 1] = rgba[i];
    out.argb[i + 2] = rgba[i + 1];
    out.argb[i + 3] = rgba[i + 2];
  }
  return out;
}

ToolTip tooltip_for(const std::optional<std::string>& text) {
  ToolTip tip;
  if (text) tip.title = *text;
  return tip;
}

std::string_view status_for(bool visible) { return visible ? "Active" : "Passive"; }

bool item_is_menu(bool has_menu, bool show_menu_on_left_click) {
  return has_menu && show_menu_on_left_click;
}

std::string item_bus_name(std::int64_t pid, std::uint64_t serial) {
  return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-" + std::to_string(serial);
}

namespace {

using commands::invalid_arg;

// A whole number from 1 to 4294967295 (14.0 counts as 14), or the reason it is not.
cuspira::Result<std::uint32_t> read_resource_id(const json& value) {
  constexpr std::string_view kRange = "expected a resource id from 1 to 4294967295";
  if (!value.is_number()) {
    return cuspira::Error{std::string(kRange) + ", found " + commands::describe_json_type(value)};
  }
  // A double holds every whole number up to 2^53 exactly, so valid ids survive the conversion.
  // Larger integers may be rounded but still land above the limit tested below.
  double number = value.get<double>();
  if (value.is_number_float() && number != std::floor(number)) {
    return cuspira::Error{std::string(kRange) + ", found a fractional number"};
  }
  // Must come before the cast, because converting a double outside the target's range is undefined
  // behaviour. 0 and 4294967296 are refused; 1 and 4294967295 pass.
  if (number < 1 || number > std::numeric_limits<std::uint32_t>::max()) {
    return cuspira::Error{std::string(kRange)};
  }
  return static_cast<std::uint32_t>(number);
}

// A number or a pair [rid, kind text], or the reason it is neither.
cuspira::Result<MenuRef> read_menu_ref(const json& value) {
  if (!value.is_array()) {
    CUSPIRA_TRY(rid, read_resource_id(value));
    return MenuRef{*rid, std::nullopt};
  }
  // The size is tested first because indexing a const JSON array past its end is undefined. [7,
  // "Menu"] gives rid 7 and kind "Menu"; the kind text is passed on as it stands, without a check
  // against known kinds.
  if (value.size() != 2 || !value[1].is_string()) {
    return cuspira::Error{"expected a menu resource id or a pair [rid, kind]"};
  }
  CUSPIRA_TRY(rid, read_resource_id(value[0]));
  return MenuRef{*rid, value[1].get<std::string>()};
}

// Returns a pointer into `body`, usable only while that object lives unchanged. A missing key and
// a body that is no object both give a null pointer, but a key holding JSON null gives a pointer
// to that null value, so callers test for both.
const json* member(const json* body, std::string_view key) {
  if (body == nullptr || !body->is_object()) return nullptr;
  auto it = body->find(key);
  return it == body->end() ? nullptr : &*it;
}

// Field readers for the options object; each returns the reason on failure.
cuspira::Status read_text(const json& options, std::string_view field,
                          std::optional<std::string>& out) {
  const json* value = member(&options, field);
  // Leaves `out` as it was, so an absent or null field keeps its default from Options. The other
  // field readers do the same.
  if (value == nullptr || value->is_null()) return cuspira::ok_status();
  if (!value->is_string()) {
    return cuspira::Error{"field `" + std::string(field) + "`: expected a string or null, found " +
                          commands::describe_json_type(*value)};
  }
  out = value->get<std::string>();
  return cuspira::ok_status();
}

cuspira::Status read_rid(const json& options, std::string_view field,
                         std::optional<std::uint32_t>& out) {
  const json* value = member(&options, field);
  if (value == nullptr || value->is_null()) return cuspira::ok_status();
  auto id = read_resource_id(*value);
  if (!id) return cuspira::Error{"field `" + std::string(field) + "`: " + id.error()};
  out = *id;
  return cuspira::ok_status();
}

cuspira::Status read_menu(const json& options, std::string_view field,
                          std::optional<MenuRef>& out) {
  const json* value = member(&options, field);
  if (value == nullptr || value->is_null()) return cuspira::ok_status();
  auto ref = read_menu_ref(*value);
  if (!ref) return cuspira::Error{"field `" + std::string(field) + "`: " + ref.error()};
  out = *ref;
  return cuspira::ok_status();
}

cuspira::Status read_flag(const json& options, std::string_view field, bool& out) {
  const json* value = member(&options, field);
  // For `showMenuOnLeftClick` this makes null count as true, the default, and not as false.
  if (value == nullptr || value->is_null()) return cuspira::ok_status();
  if (!value->is_boolean()) {
    return cuspira::Error{"field `" + std::string(field) + "`: expected a boolean, found " +
                          commands::describe_json_type(*value)};
  }
  out = value->get<bool>();
  return cuspira::ok_status();
}

}  // namespace

cuspira::Result<Options> parse_options(std::string_view command, const json* body) {
  if (body == nullptr || !body->is_object()) {
    return invalid_arg(command, "options", "command arguments must be a JSON object");
  }
  Options out;
  const json* options = member(body, "options");
  if (options == nullptr || options->is_null()) return out;
  if (!options->is_object()) {
    return invalid_arg(command, "options",
                       "expected an object, found " + commands::describe_json_type(*options));
  }
  // A braced list is evaluated left to right, so all readers run before the loop reports the first
  // failure in this order: with a bad `icon` and a bad `title`, the error names `icon`. A partly
  // filled `out` is dropped on failure.
  const cuspira::Status steps[] = {
      read_text(*options, "id", out.id),
      read_rid(*options, "icon", out.icon),
      read_menu(*options, "menu", out.menu),
      read_text(*options, "tooltip", out.tooltip),
      read_text(*options, "title", out.title),
      read_flag(*options, "showMenuOnLeftClick", out.show_menu_on_left_click),
      read_flag(*options, "iconAsTemplate", out.icon_as_template),
  };
  for (const auto& step : steps) {
    if (!step) return invalid_arg(command, "options", step.error());
  }
  // Tested here and not in read_text, which also reads `tooltip` and `title`, where an empty
  // string is accepted.
  if (out.id && out.id->empty()) {
    return invalid_arg(command, "options", "field `id`: expected a non-empty string");
  }
  return out;
}

cuspira::Result<std::optional<std::uint32_t>> optional_resource_id(std::string_view command,
                                                                   const json* body,
                                                                   std::string_view key) {
  // Needed because member() returns null for a body that is no object, which would then pass as an
  // absent argument. optional_menu_ref has the same guard for the same reason.
  if (body == nullptr || !body->is_object()) {
    return invalid_arg(command, key, "command arguments must be a JSON object");
  }
  const json* value = member(body, key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>{};
  auto id = read_resource_id(*value);
  if (!id) return invalid_arg(command, key, id.error());
  return std::optional<std::uint32_t>{*id};
}

cuspira::Result<std::optional<MenuRef>> optional_menu_ref(std::string_view command,
                                                          const json* body, std::string_view key) {
  if (body == nullptr || !body->is_object()) {
    return invalid_arg(command, key, "command arguments must be a JSON object");
  }
  const json* value = member(body, key);
  if (value == nullptr || value->is_null()) return std::optional<MenuRef>{};
  auto ref = read_menu_ref(*value);
  if (!ref) return invalid_arg(command, key, ref.error());
  return std::optional<MenuRef>{*ref};
}

cuspira::Result<bool> boolean_arg(std::string_view command, const json* body,
                                  std::string_view key) {
  return commands::CommandArgs(command, body).boolean(key);
}

// Scroll uses `a` as its delta and ignores `b`; the click methods use both as the position. Method
// names must match exactly, case included.
std::optional<Event> event_for_method(std::string_view method, std::int32_t a, std::int32_t b,
                                      std::string_view orientation) {
  Event event;
  if (method == "Scroll") {
    event.kind = Event::Kind::kScroll;
    event.delta = a;
    // The protocol names the orientation "horizontal" or "vertical"; hosts differ in case.
    bool horizontal = orientation == "horizontal" || orientation == "Horizontal";
    // Any other text, an empty one included, counts as vertical, so the page sees only these two
    // spellings.
    event.orientation = horizontal ? "horizontal" : "vertical";
    return event;
  }
  if (method == "Activate") {
    // The click branches leave `kind` alone, since an Event starts out as kClick.
    event.button = "Left";
  } else if (method == "SecondaryActivate") {
    // Hosts call this for the middle button (a secondary, less important activation).
    event.button = "Middle";
  } else if (method == "ContextMenu") {
    event.button = "Right";
  } else {
    return std::nullopt;
  }
  event.x = a;
  event.y = b;
  return event;
}

// nlohmann::json makes a braced list an object only when each element is a pair that starts with a
// string. A new entry must keep that shape, or the whole message turns into an array.
json event_json(std::string_view id, const Event& event) {
  if (event.kind == Event::Kind::kScroll) {
    return {
        {"type", "Scroll"}, {"id", id}, {"delta", event.delta}, {"orientation", event.orientation}};
  }
  // Event carries no press or release state, so `buttonState` is a fixed text.
  return {{"type", "Click"},
          {"id", id},
          {"button", event.button},
          {"buttonState", "Up"},
          {"position", {{"x", event.x}, {"y", event.y}}}};
}

}  // namespace casement::tray
