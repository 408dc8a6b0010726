/*
 * Checks the geometry that compute_layout derives from a map: which stations, districts and lines
 * exist, in what order, and at which coordinates. Districts are sorted by name and dealt out to
 * two columns, stations are stacked below their district's top, and dependencies are ranked,
 * limited and then spread as vertical rails between the columns. layout_of unwraps the result and
 * fixed1 gives a number as text with one decimal. Coordinates that a float holds exactly are
 * compared directly, the others through fixed1.
 */
#include "renderer/layout.h"

#include <string>

#include <gtest/gtest.h>

#include "map_fixtures.h"
#include "renderer/svg_text.h"

namespace railvane {
namespace {

using testing::make_dependency;
using testing::make_endpoint;
using testing::make_relation;
using testing::users_map;

// The defaults keep each dependency that has at least one station and ask for the standalone form,
// so a test names just the limits it is about. A failed layout is reported and comes back empty.
MapLayout layout_of(const ApiMap& map, size_t line_limit = kNoLineLimit,
                    size_t min_line_stations = 1, bool embedded = false) {
  auto layout = compute_layout(map, line_limit, min_line_stations, embedded);
  EXPECT_TRUE(layout.has_value());
  return layout.has_value() ? *layout : MapLayout{};
}

std::string fixed1(float value) {
  std::string out;
  append_fixed1(out, value);
  return out;
}

TEST(Layout, WorkedExampleOneDistrictThreeStationsTwoLines) {
  // Both dependencies have exactly two stations, so they just meet the minimum of 2.
  MapLayout layout = layout_of(users_map(), 12, 2);
  ASSERT_EQ(layout.stations.size(), 3u);
  // The first station lies 54 below the district's top of 152, and the next ones follow 44 apart:
  // 206, 250, 294.
  const float ys[] = {206, 250, 294};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.stations[i].endpoint_index, i);
    EXPECT_EQ(layout.stations[i].x, 430.0f);
    EXPECT_EQ(layout.stations[i].y, ys[i]);
    EXPECT_EQ(layout.stations[i].column, 0);
  }
  // ep-1 is served by both lines; the others by one each.
  EXPECT_TRUE(layout.stations[0].interchange);
  EXPECT_FALSE(layout.stations[1].interchange);
  EXPECT_FALSE(layout.stations[2].interchange);

  ASSERT_EQ(layout.districts.size(), 1u);
  const DistrictLayout& users = layout.districts[0];
  EXPECT_EQ(users.name, "USERS");
  EXPECT_EQ(users.station_count, 3u);
  EXPECT_EQ(users.top, 152.0f);
  EXPECT_EQ(users.first_station_y, 206.0f);
  EXPECT_EQ(users.last_station_y, 294.0f);
  EXPECT_EQ(users.label_x, 74.0f);
  EXPECT_EQ(users.count_x, 430.0f);
  EXPECT_EQ(users.trunk_x, 430.0f);

  // The legend starts 90 below the last station: 294 + 90 = 384. One legend row of 42 and a margin
  // of 76 then give the height: 384 + 42 + 76 = 502.
  EXPECT_EQ(layout.legend_y, 384.0f);
  EXPECT_EQ(layout.height, 502.0f);
  EXPECT_EQ(layout.width, 1360.0f);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(layout.hidden_lines, 0u);
  // Equal station counts: middleware ranks before datastore.
  EXPECT_EQ(layout.lines[0].dependency_index, 0u);
  // Rails spread evenly from 515 to 845, so two lines take the two ends.
  EXPECT_EQ(layout.lines[0].rail_x, 515.0f);
  // 1.1 has no exact float form, so the offsets are compared as printed text. They lie
  // symmetrically around zero.
  EXPECT_EQ(fixed1(layout.lines[0].offset), "-1.1");
  EXPECT_EQ(layout.lines[0].color, "#2bd9fe");
  EXPECT_EQ(layout.lines[1].rail_x, 845.0f);
  EXPECT_EQ(fixed1(layout.lines[1].offset), "1.1");
  EXPECT_EQ(layout.lines[1].color, "#ff6f61");
  ASSERT_EQ(layout.lines[1].points.size(), 2u);
  // The second line is dep-db, which serves ep-1 and ep-3, so its points skip the station at 250.
  EXPECT_EQ(layout.lines[1].points[0].y, 206.0f);
  EXPECT_EQ(layout.lines[1].points[1].y, 294.0f);
}

TEST(Layout, EmptyMapHasOnlyTheNoRoutesDistrict) {
  MapLayout layout = layout_of(ApiMap{}, 12, 2);
  ASSERT_EQ(layout.districts.size(), 1u);
  EXPECT_EQ(layout.districts[0].name, "NO ROUTES");
  EXPECT_EQ(layout.districts[0].station_count, 0u);
  // Without stations this falls back to where the first one would be. The legend follows at 206 +
  // 90 = 296, and the height still reserves one legend row: 296 + 42 + 76 = 414.
  EXPECT_EQ(layout.districts[0].last_station_y, 206.0f);
  EXPECT_TRUE(layout.stations.empty());
  EXPECT_TRUE(layout.lines.empty());
  EXPECT_EQ(layout.legend_y, 296.0f);
  EXPECT_EQ(layout.height, 414.0f);
}

TEST(Layout, DistrictsAlternateColumnsInNameOrder) {
  ApiMap map;
  // Eleven districts given out of order; two stations in "B".
  const char* names[] = {"K", "J", "I", "H", "G", "F", "E", "D", "C", "B", "A"};
  for (const char* name : names) {
    map.endpoints.push_back(make_endpoint(std::string("ep-") + name, "GET",
                                          std::string("/") + name, name));
  }
  map.endpoints.push_back(make_endpoint("ep-B2", "POST", "/b", "B"));
  MapLayout layout = layout_of(map);
  ASSERT_EQ(layout.districts.size(), 11u);
  size_t left = 0;
  for (size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(layout.districts[k].name,
              std::string(1, static_cast<char>('A' + k)));
    // Districts with an even index after sorting go to the left column, the others to the right,
    // however tall either column already is.
    const float trunk = k % 2 == 0 ? 430.0f : 930.0f;
    EXPECT_EQ(layout.districts[k].trunk_x, trunk);
    if (k % 2 == 0) ++left;
  }
  EXPECT_EQ(left, 6u);
  // Right column: B (two stations) at 152, then D 96 below B's last station.
  EXPECT_EQ(layout.districts[1].top, 152.0f);
  EXPECT_EQ(layout.districts[1].last_station_y, 250.0f);
  EXPECT_EQ(layout.districts[3].top, 346.0f);
  // The columns mirror each other: here the label starts at the trunk and the count stands at the
  // far edge, while on the left the label is at 74 and the count at the trunk.
  EXPECT_EQ(layout.districts[1].label_x, 930.0f);
  EXPECT_EQ(layout.districts[1].count_x, 1286.0f);
  // Stations come back in map order whatever the district order.
  for (size_t i = 0; i < layout.stations.size(); ++i) {
    EXPECT_EQ(layout.stations[i].endpoint_index, i);
  }
  EXPECT_EQ(layout.stations[0].column, 0);   // K is the 11th district
  EXPECT_EQ(layout.stations[11].y, 250.0f);  // second station of B
}

TEST(Layout, LineRankingPinnedCountKindNameMapOrder) {
  ApiMap map;
  for (int i = 0; i < 3; ++i) {
    map.endpoints.push_back(make_endpoint("ep-" + std::to_string(i), "GET",
                                          "/r" + std::to_string(i), "R"));
  }
  map.dependencies = {
      make_dependency("d-ext", "ext", DependencyKind::External),  // 3 relations
      make_dependency("d-svc", "a", DependencyKind::Service),     // 2
      make_dependency("d-store", "z", DependencyKind::Datastore),          // 2
      make_dependency("d-pin", "pinned", DependencyKind::External, true),  // 0
      make_dependency("d-mw2", "same", DependencyKind::Middleware),        // 1
      make_dependency("d-mw1", "same", DependencyKind::Middleware),        // 1
  };
  // Joins a dependency to the first n endpoints, so n is also its number of stations.
  auto relate = [&](const char* dep, int n) {
    for (int i = 0; i < n; ++i) {
      map.relations.push_back(make_relation("ep-" + std::to_string(i), dep));
    }
  };
  relate("d-ext", 3);
  relate("d-svc", 2);
  relate("d-store", 2);
  relate("d-mw2", 1);
  relate("d-mw1", 1);
  MapLayout layout = layout_of(map);
  std::vector<size_t> order;
  for (const LineLayout& line : layout.lines)
    order.push_back(line.dependency_index);
  // pinned; 3 relations; datastore "z" before service "a"; equal names keep
  // map order.
  EXPECT_EQ(order, (std::vector<size_t>{3, 0, 2, 1, 4, 5}));
  // The pinned line has no station: no points, but it is still a line.
  EXPECT_TRUE(layout.lines[0].points.empty());
}

TEST(Layout, LineLimitCountsOnlyCandidatesAsHidden) {
  ApiMap map = users_map();
  for (int i = 0; i < 4; ++i) {
    const std::string id = "dep-x" + std::to_string(i);
    map.dependencies.push_back(
        make_dependency(id, id, DependencyKind::External));
    map.relations.push_back(make_relation("ep-1", id));
    map.relations.push_back(make_relation("ep-2", id));
  }
  map.dependencies.push_back(
      make_dependency("dep-lonely", "lonely", DependencyKind::Service));
  map.relations.push_back(make_relation("ep-3", "dep-lonely"));
  // Six candidates with two relations each; "lonely" has only one.
  MapLayout standalone = layout_of(map, 3, 2);
  EXPECT_EQ(standalone.lines.size(), 3u);
  // The six candidates minus the three kept. The dependency with one station misses the minimum of
  // 2, so it is neither drawn nor counted as hidden.
  EXPECT_EQ(standalone.hidden_lines, 3u);
  // Embedded: every dependency is a candidate, none hidden.
  MapLayout embedded = layout_of(map, kNoLineLimit, 2, true);
  EXPECT_EQ(embedded.lines.size(), 7u);
  EXPECT_EQ(embedded.hidden_lines, 0u);
  // Only kept lines make interchanges: with one line kept, none.
  MapLayout single = layout_of(map, 1, 2);
  for (const StationPlacement& station : single.stations) {
    // ep-1 has six relations, but just one of them can lead to the kept line.
    EXPECT_FALSE(station.interchange);
  }
  ASSERT_EQ(single.lines.size(), 1u);
  // A single line takes the middle of the rail range, (515 + 845) / 2 = 680, with no offset. This
  // case needs its own rule, since the spacing is divided by the line count minus one.
  EXPECT_EQ(single.lines[0].rail_x, 680.0f);
  EXPECT_EQ(single.lines[0].offset, 0.0f);
}

TEST(Layout, PointsSortedDeduplicatedAndUnplacedSkipped) {
  ApiMap map = users_map();
  // Out of order, with ep-3 given twice at different confidence and one endpoint that the map
  // lacks.
  map.relations = {make_relation("ep-3", "dep-db", Confidence::Inferred),
                   make_relation("ep-1", "dep-db"),
                   make_relation("ep-3", "dep-db"),
                   make_relation("ep-missing", "dep-db")};
  MapLayout layout = layout_of(map);
  // dep-auth has no relation left and drops out at the minimum of one station, so dep-db is the
  // first line.
  const LineLayout& line = layout.lines[0];
  ASSERT_EQ(line.points.size(), 2u);
  EXPECT_EQ(line.points[0].y, 206.0f);
  EXPECT_EQ(line.points[1].y, 294.0f);
  // The first of equal points wins.
  EXPECT_EQ(line.points[1].confidence, Confidence::Inferred);
}

TEST(Layout, PaletteWrapsAndRailsSpreadInFloat) {
  ApiMap map = users_map();
  map.dependencies.clear();
  map.relations.clear();
  for (int i = 0; i < 201; ++i) {
    char id[16];
    // Padding to three digits makes the order by name equal the order by number, so line i is
    // dependency i.
    std::snprintf(id, sizeof id, "dep-%03d", i);
    map.dependencies.push_back(
        make_dependency(id, id, DependencyKind::External, true));
  }
  MapLayout layout = layout_of(map);
  ASSERT_EQ(layout.lines.size(), 201u);
  EXPECT_EQ(layout.lines[12].color, kLinePalette[0]);
  EXPECT_EQ(layout.lines[13].color, kLinePalette[1]);
  // 330 / 200 * 1 + 515 is 516.65 in float arithmetic (prints 516.7) but
  // just under it in double (516.6).
  EXPECT_EQ(fixed1(layout.lines[1].rail_x), "516.7");
  EXPECT_EQ(fixed1(layout.lines[0].rail_x), "515.0");
  EXPECT_EQ(fixed1(layout.lines[200].rail_x), "845.0");
  // ceil(201 / 4) legend rows.
  EXPECT_EQ(layout.height, 51.0f * 42.0f + layout.legend_y + 76.0f);
}

TEST(Layout, EndpointBudget) {
  ApiMap map;
  for (size_t i = 0; i < kMaxRenderedEndpoints; ++i) {
    map.endpoints.push_back(
        make_endpoint("ep-" + std::to_string(i), "GET", "/p", "P"));
  }
  // Calls compute_layout directly, because layout_of would report the failure expected further
  // down. The budget is inclusive: the full number fits and one more endpoint fails.
  auto fits = compute_layout(map, 12, 2, false);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->stations.size(), kMaxRenderedEndpoints);
  map.endpoints.push_back(make_endpoint("ep-extra", "GET", "/p", "P"));
  auto fails = compute_layout(map, 12, 2, false);
  ASSERT_FALSE(fails.has_value());
  EXPECT_EQ(fails.error().kind, RenderError::Kind::MapDimensions);
}

}  // namespace
}  // namespace railvane
