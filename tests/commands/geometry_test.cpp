// Geometry for the window groups: logical to physical pixels, which monitor holds a
// point, the JSON shapes pages receive, and coordinate arguments.
#include "shell/geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace casement::geometry {
namespace {

using nlohmann::json;

// Bounds and work area are given in logical units; the physical ones are these times the monitor's
// own scale. A null name gives a monitor without a name, and leaving out the work area makes it
// equal to the bounds.
MonitorInfo monitor(const char* name, Rect bounds, double scale, std::optional<Rect> work = {}) {
  return {name ? std::optional<std::string>(name) : std::nullopt, bounds, work.value_or(bounds),
          scale};
}

struct PhysicalRow {
  const char* name;
  double logical;
  double scale;
  int expected;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the row type. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const PhysicalRow& row, std::ostream* os) { *os << row.name; }

class ToPhysical : public testing::TestWithParam<PhysicalRow> {};

TEST_P(ToPhysical, ScalesAndRoundsToTheNearestPixel) {
  EXPECT_EQ(to_physical(GetParam().logical, GetParam().scale), GetParam().expected);
}

// 101 x 1.25 is 126.25 and gives 126, while 33 x 1.5 is 49.5 and gives 50, where plain truncation
// would give 49. The 3e9 rows lie outside the range of a 32-bit int, and casting such a double
// directly is undefined, so the result has to stop at the limits.
INSTANTIATE_TEST_SUITE_P(
    Rows, ToPhysical,
    testing::Values(PhysicalRow{"unit_scale", 1400, 1, 1400},
                    PhysicalRow{"double_scale", 1400, 2, 2800},
                    PhysicalRow{"negative_left_monitor", -1920, 2, -3840},
                    PhysicalRow{"fraction_rounds_to_nearest", 101, 1.25, 126},
                    PhysicalRow{"half_rounds_away_from_zero", 33, 1.5, 50},
                    PhysicalRow{"huge_clamps_high", 3e9, 1, std::numeric_limits<int>::max()},
                    PhysicalRow{"huge_clamps_low", -3e9, 1, std::numeric_limits<int>::min()}),
    [](const auto& info) { return std::string(info.param.name); });

// Two monitors side by side, the right one at scale 2: its physical bounds start at
// 1920 and span 2 x 1280 pixels.
const std::vector<MonitorInfo> kPair = {
    monitor("left", {{0, 0}, {1920, 1080}}, 1),
    monitor("right", {{960, 0}, {1280, 800}}, 2),
};

struct PointRow {
  const char* name;
  double x, y;
  std::optional<std::size_t> expected;
};
void PrintTo(const PointRow& row, std::ostream* os) { *os << row.name; }

class MonitorAt : public testing::TestWithParam<PointRow> {};

TEST_P(MonitorAt, FindsTheMonitorHoldingThePhysicalPoint) {
  EXPECT_EQ(monitor_at(kPair, GetParam().x, GetParam().y), GetParam().expected);
}

// Left and top edges belong to a monitor, right and bottom edges do not. The right monitor covers
// x from 1920 up to but not including 1920 + 2560 = 4480. 1919.5 still belongs to the left one, so
// the point is compared as a fraction; rounding it to 1920 first would pick index 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, MonitorAt,
    testing::Values(PointRow{"origin", 0, 0, 0}, PointRow{"last_pixel_of_left", 1919, 1079, 0},
                    PointRow{"right_edge_belongs_to_neighbour", 1920, 0, 1},
                    PointRow{"inside_right_in_physical_pixels", 4000, 1500, 1},
                    PointRow{"past_right_physical_edge", 4480, 10, std::nullopt},
                    PointRow{"below_left", 10, 1080, std::nullopt},
                    PointRow{"negative", -1, 5, std::nullopt},
                    PointRow{"fraction_inside", 1919.5, 0.25, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorAt, FirstInListOrderWinsWhereMonitorsOverlap) {
  const std::vector<MonitorInfo> mirrored = {monitor("a", {{0, 0}, {800, 600}}, 1),
                                             monitor("b", {{0, 0}, {1024, 768}}, 1)};
  // (10, 10) lies on both monitors and gives the earlier index; x = 900 is past the 800 wide first
  // one, so the search must go on to the second.
  EXPECT_EQ(monitor_at(mirrored, 10, 10), 0u);
  EXPECT_EQ(monitor_at(mirrored, 900, 10), 1u);
  EXPECT_EQ(monitor_at({}, 0, 0), std::nullopt);
}

struct JsonRow {
  const char* name;
  std::optional<MonitorInfo> monitor;
  json expected;
};
void PrintTo(const JsonRow& row, std::ostream* os) { *os << row.name; }

class MonitorJson : public testing::TestWithParam<JsonRow> {};

TEST_P(MonitorJson, GivesPhysicalPixelsInThePageShape) {
  EXPECT_EQ(to_json(GetParam().monitor), GetParam().expected);
}

// Positions and sizes are multiplied by the scale: 960 becomes 1920, the work area's top 30
// becomes 60 and its height 770 becomes 1540. The unnamed monitor keeps its name key with null,
// and its work area repeats the bounds because none was passed. Key order in the texts does not
// matter, since parsed objects are compared.
INSTANTIATE_TEST_SUITE_P(
    Rows, MonitorJson,
    testing::Values(JsonRow{"none_is_null", std::nullopt, nullptr},
                    JsonRow{
                        "work_area_and_scale",
                        monitor("DP-1", {{960, 0}, {1280, 800}}, 2, Rect{{960, 30}, {1280, 770}}),
                        json::parse(R"({"name":"DP-1","size":{"width":2560,"height":1600},
                  "position":{"x":1920,"y":0},"scaleFactor":2.0,
                  "workArea":{"position":{"x":1920,"y":60},"size":{"width":2560,"height":1540}}})")},
                    JsonRow{"unnamed", monitor(nullptr, {{0, 0}, {1920, 1200}}, 1),
                            json::parse(R"({"name":null,"size":{"width":1920,"height":1200},
                  "position":{"x":0,"y":0},"scaleFactor":1.0,
                  "workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1200}}})")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GeometryJson, PositionsSizesAndListsKeepTheirShape) {
  EXPECT_EQ(to_json(Position{-5, 7}), json::parse(R"({"x":-5,"y":7})"));
  EXPECT_EQ(to_json(Extent{1400, 900}), json::parse(R"({"width":1400,"height":900})"));
  EXPECT_EQ(to_json(std::vector<MonitorInfo>{}), json::array());
  const json list = to_json(kPair);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], "right");
  EXPECT_EQ(list[1]["position"], json::parse(R"({"x":1920,"y":0})"));
}

struct ArgRow {
  const char* name;
  const char* body;
  std::string expected;  // the value, or "error: " + the text
};
void PrintTo(const ArgRow& row, std::ostream* os) { *os << row.name; }

class CoordinateArg : public testing::TestWithParam<ArgRow> {};

TEST_P(CoordinateArg, TakesAnyNumberAndNamesWhatIsWrong) {
  json body = json::parse(GetParam().body);
  commands::CommandArgs args("monitor_from_point", &body);
  auto x = coordinate_arg(args, "monitor_from_point", "x");
  // Wrapping the number in json before dumping shows its type: the integer 12 comes back as a
  // double and prints as 12.0. The value and the error text share one string, so a single
  // comparison covers both outcomes.
  EXPECT_EQ(x ? json(*x).dump() : "error: " + x.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CoordinateArg,
    testing::Values(
        ArgRow{"integer", R"({"x": 12})", "12.0"}, ArgRow{"fraction", R"({"x": -3.5})", "-3.5"},
        ArgRow{"text", R"({"x": "12"})",
               "error: invalid args `x` for command `monitor_from_point`: expected a number, "
               "found a string"},
        ArgRow{"missing", R"({"y": 1})",
               "error: invalid args `x` for command `monitor_from_point`: missing required key x"},
        ArgRow{"not_an_object", R"([1, 2])",
               "error: invalid args `x` for command `monitor_from_point`: command arguments "
               "must be a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace casement::geometry
