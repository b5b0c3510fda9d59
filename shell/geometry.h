// Window and screen geometry as pages see it: positions and sizes in physical pixels,
// monitors with their scale factor and work area, and the JSON shapes the window and
// webview groups answer with. Toolkit-free and pure; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/command_args.h"

namespace casement::geometry {

struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

struct Rect {
  Position position;
  Extent size;
  bool operator==(const Rect&) const = default;
  // Half-open: the right and bottom edges belong to the neighbour.
  bool contains(double x, double y) const;
};

// A display as the platform describes it: bounds and work area in logical pixels (the
// toolkit's units), and how many physical pixels one logical pixel covers.
struct MonitorInfo {
  std::optional<std::string> name;  // connector or model name; nullopt when unknown
  Rect bounds;
  Rect work_area;  // the bounds less panels and docks; the bounds when unknown
  double scale_factor = 1.0;
};

// Logical to physical pixels: multiplied by `scale` and rounded to the nearest pixel.
int to_physical(double logical, double scale);
Position to_physical(Position logical, double scale);
Extent to_physical(Extent logical, double scale);
Rect to_physical(Rect logical, double scale);

// The index of the monitor whose physical bounds contain the physical point (x, y), the
// first one in list order where bounds overlap; nullopt when the point is on none.
std::optional<std::size_t> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y);

// {x, y} and {width, height}, integers.
nlohmann::json to_json(Position position);
nlohmann::json to_json(Extent size);
// {name, size, position, scaleFactor, workArea: {position, size}}, in physical pixels;
// null for no monitor.
nlohmann::json to_json(const std::optional<MonitorInfo>& monitor);
nlohmann::json to_json(const std::vector<MonitorInfo>& monitors);
// to_json as a function object (for commands::query_reply).
inline constexpr auto as_json = [](const auto& value) { return to_json(value); };

// A coordinate argument of a command: any finite JSON number. Errors use the argument
// texts of CommandArgs ("invalid args `x` for command `<command>`: ...").
cuspira::Result<double> coordinate_arg(const commands::CommandArgs& args, std::string_view command,
                                       std::string_view key);

}  // namespace casement::geometry
