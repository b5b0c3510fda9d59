// The status-area icon as data: what the "tray" commands accept from a page, what the
// icon shows on the desktop's status area (StatusNotifierItem values in plain types) and
// the events it sends back to the page. Toolkit-free and pure; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace casement::tray {

// Bus names and paths of the status-area protocol, as C strings for the bus calls.
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";
// The Menu property of an icon without a menu: an object path that exports nothing.
inline constexpr const char* kNoMenuPath = "/NO_DBUSMENU";

// The error of `tray|new` when the session has no status area.
inline constexpr const char* kNoStatusAreaError =
    "no status area: this desktop session offers no StatusNotifierWatcher";

// An icon image in the protocol's form: ARGB32 pixels, each a 32-bit word in network
// (big-endian) byte order, so the bytes of one pixel are A, R, G, B.
struct Pixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;

  bool operator==(const Pixmap&) const = default;
};

// Converts straight RGBA rows (4 bytes a pixel, no padding) into a Pixmap. `rgba` must
// hold width * height * 4 bytes.
Pixmap pixmap_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                        std::uint32_t height);

// The ToolTip property, (sa(iiay)ss): icon name, icon pixmaps, title, description.
struct ToolTip {
  std::string icon_name;
  std::vector<Pixmap> pixmaps;
  std::string title;
  std::string description;

  bool operator==(const ToolTip&) const = default;
};

// The tooltip shown for the page's tooltip text: the text as the tooltip's title and no
// description or icon; no text gives an empty tooltip, which hosts do not show.
ToolTip tooltip_for(const std::optional<std::string>& text);

// The Status property: "Active" while the icon is visible, "Passive" when hidden (hosts
// then leave it out of the status area or tuck it away).
std::string_view status_for(bool visible);

// The ItemIsMenu property: true when a left click should open the menu instead of
// activating the icon, which needs a menu to open.
bool item_is_menu(bool has_menu, bool show_menu_on_left_click);

// The well-known bus name of the `serial`-th icon of process `pid`, as the protocol's
// naming convention has it: "org.kde.StatusNotifierItem-<pid>-<serial>".
std::string item_bus_name(std::int64_t pid, std::uint64_t serial);

// A menu argument: its resource id, as a number or as the menu group's pair
// [rid, kind] (what a page-side menu object turns into).
struct MenuRef {
  std::uint32_t rid = 0;
  std::optional<std::string> kind;  // from a pair; the menu must be of this kind
  bool operator==(const MenuRef&) const = default;
};

// What `tray|new` takes in its `options` object.
struct Options {
  std::optional<std::string> id;
  std::optional<std::uint32_t> icon;  // image resource id
  std::optional<MenuRef> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool show_menu_on_left_click = true;
  bool icon_as_template = false;
};

// Reads `options` (absent or null: all defaults) of the `new` command's body. Errors
// read "invalid args `options` for command `<command>`: <reason>", the reason naming
// the field.
cuspira::Result<Options> parse_options(std::string_view command, const nlohmann::json* body);

// A resource id argument that may be null: `key` absent or null gives nullopt, a whole
// number from 1 to 4294967295 gives the id; anything else is an error naming the key.
cuspira::Result<std::optional<std::uint32_t>> optional_resource_id(std::string_view command,
                                                                   const nlohmann::json* body,
                                                                   std::string_view key);

// A menu argument `key` that may be null (absent or null gives nullopt).
cuspira::Result<std::optional<MenuRef>> optional_menu_ref(std::string_view command,
                                                          const nlohmann::json* body,
                                                          std::string_view key);

// A required boolean argument `key`.
cuspira::Result<bool> boolean_arg(std::string_view command, const nlohmann::json* body,
                                  std::string_view key);

// Something the user did to the icon, as the host reports it through the item's methods.
struct Event {
  enum class Kind { kClick, kScroll };
  Kind kind = Kind::kClick;
  std::string button;  // "Left", "Middle", "Right" for clicks
  std::int32_t x = 0;  // screen position the host reports (clicks)
  std::int32_t y = 0;
  std::int32_t delta = 0;   // scroll steps as the host reports them
  std::string orientation;  // "vertical" or "horizontal" (scrolls)
};

// The event for a call of the item method `method` with its two integer arguments
// (x and y; or delta for Scroll) and, for Scroll, its orientation text. Methods that are
// not user actions give nullopt.
std::optional<Event> event_for_method(std::string_view method, std::int32_t a, std::int32_t b,
                                      std::string_view orientation);

// The message the page's handler channel receives for `event` on the icon `id`:
// {type: "Click", id, button, buttonState: "Up", position: {x, y}} or
// {type: "Scroll", id, delta, orientation}.
nlohmann::json event_json(std::string_view id, const Event& event);

}  // namespace casement::tray
