/*
 * Converts logical geometry to physical pixels, finds the monitor under a point and builds the
 * JSON that pages receive. The scalar to_physical does the rounding, and the overloads for
 * positions, extents and rectangles reduce to it. monitor_at and the JSON for a monitor share that
 * conversion, so the bounds a page reads are the ones a point is tested against.
 */
#include "shell/geometry.h"

#include <cmath>
#include <limits>

namespace casement::geometry {

using nlohmann::json;

bool Rect::contains(double x, double y) const {
  // The edges are added as doubles, so a large position plus a size cannot overflow int. With x =
  // 0 and width 100, 99.5 is inside and 100 is not.
  return x >= position.x && y >= position.y && x < double(position.x) + size.width &&
         y < double(position.y) + size.height;
}

int to_physical(double logical, double scale) {
  // Halves round away from zero: 101 at scale 1.5 is 151.5 and becomes 152. The range tests below
  // are negated so that a NaN, which fails any comparison, returns at the first one and never
  // reaches the cast.
  const double value = std::round(logical * scale);
  // Out-of-range values cannot come from a real display; clamp rather than overflow.
  if (!(value > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(value < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

Position to_physical(Position logical, double scale) {
  return {to_physical(logical.x, scale), to_physical(logical.y, scale)};
}

Extent to_physical(Extent logical, double scale) {
  return {to_physical(logical.width, scale), to_physical(logical.height, scale)};
}

Rect to_physical(Rect logical, double scale) {
  return {to_physical(logical.position, scale), to_physical(logical.size, scale)};
}

std::optional<std::size_t> monitor_at(const std::vector<MonitorInfo>& monitors, double x,
                                      double y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (to_physical(monitors[i].bounds, monitors[i].scale_factor).contains(x, y)) return i;
  }
  return std::nullopt;
}

json to_json(Position position) { return {{"x", position.x}, {"y", position.y}}; }

json to_json(Extent size) { return {{"width", size.width}, {"height", size.height}}; }

json to_json(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return nullptr;
  const Rect bounds = to_physical(monitor->bounds, monitor->scale_factor);
  const Rect work = to_physical(monitor->work_area, monitor->scale_factor);
  return {
      {"name", monitor->name ? json(*monitor->name) : json(nullptr)},
      {"size", to_json(bounds.size)},
      {"position", to_json(bounds.position)},
      {"scaleFactor", monitor->scale_factor},
      {"workArea", {{"position", to_json(work.position)}, {"size", to_json(work.size)}}},
  };
}

json to_json(const std::vector<MonitorInfo>& monitors) {
  json out = json::array();
  // Wrapped in an optional to reach the overload for a single monitor; an empty list gives an
  // empty array, not null.
  for (const auto& monitor : monitors) out.push_back(to_json(std::optional(monitor)));
  return out;
}

cuspira::Result<double> coordinate_arg(const commands::CommandArgs& args, std::string_view command,
                                       std::string_view key) {
  CUSPIRA_TRY(value, args.value(key));
  // Integers and fractions both pass, but a numeric string such as "12" is refused and not
  // converted.
  if (!(*value)->is_number()) {
    return cuspira::Error{"invalid args `" + std::string(key) + "` for command `" +
                          std::string(command) + "`: expected a number, found " +
                          commands::describe_json_type(**value)};
  }
  return (*value)->get<double>();
}

}  // namespace casement::geometry
