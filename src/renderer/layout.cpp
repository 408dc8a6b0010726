/*
 * Computes the coordinates that the SVG writer prints; no text is produced here. Districts are
 * placed first, alternating between two columns, which fixes the stations and fills a lookup from
 * endpoint id to position. Relations are then grouped by dependency, the dependencies are ranked
 * and cut to the limit, and the survivors become lines whose points come from that lookup. The
 * steps depend on their order: interchanges need the cut list of lines, and the legend needs the
 * final column heights.
 */
#include "renderer/layout.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace railvane {

namespace {

struct ColumnGeometry {
  float trunk_x;
  float label_x;
  float count_x;
};

// In the left column the labels start at 74 and the count sits at the trunk; in the right one the
// label starts at the trunk and the count sits at the far edge.
constexpr ColumnGeometry kColumns[2] = {{430, 74, 430}, {930, 930, 1286}};

struct Position {
  float x;
  float y;
  uint8_t column;
};

// What the ranking needs to know of a dependency; `name` borrows from the map, which outlives the
// candidates.
struct LineCandidate {
  size_t dependency_index;
  size_t station_count;
  bool pinned;
  DependencyKind kind;
  std::string_view name;
};

// Lines are ranked middleware, datastore, service, external: a different
// order from the enum's declaration.
int kind_rank(DependencyKind kind) {
  switch (kind) {
    case DependencyKind::Middleware:
      return 0;
    case DependencyKind::Datastore:
      return 1;
    case DependencyKind::Service:
      return 2;
    case DependencyKind::External:
      return 3;
  }
  return 3;
}

// Pinned beats any count: a pinned line with 1 relation goes before an unpinned one with 9. Full
// ties give false both ways, so the stable sort leaves them in map order.
bool ranks_before(const LineCandidate& a, const LineCandidate& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (a.station_count != b.station_count)
    return a.station_count > b.station_count;
  int ra = kind_rank(a.kind), rb = kind_rank(b.kind);
  if (ra != rb) return ra < rb;
  return a.name < b.name;  // std::string_view compares bytes unsigned
}

}  // namespace

Result<MapLayout, RenderError> compute_layout(const ApiMap& map,
                                              size_t line_limit,
                                              size_t min_line_stations,
                                              bool embedded) {
  if (map.endpoints.size() > kMaxRenderedEndpoints) {
    return unexpected(RenderError{RenderError::Kind::MapDimensions, {}});
  }
  MapLayout layout;

  std::map<std::string_view, std::vector<size_t>> districts;
  for (size_t i = 0; i < map.endpoints.size(); ++i) {
    districts[map.endpoints[i].district].push_back(i);
  }
  // The lookup alone inserts an empty entry, so the loop below lays out one district without
  // stations.
  if (map.endpoints.empty()) districts["NO ROUTES"];

  // The next free top in each column. Columns grow separately, since districts alternate by name
  // order and not by height.
  float cursors[2] = {152, 152};
  std::map<std::string_view, Position> positions;
  size_t k = 0;
  for (const auto& [name, indices] : districts) {
    const uint8_t column = static_cast<uint8_t>(k % 2);
    const ColumnGeometry& geometry = kColumns[column];
    const float top = cursors[column];
    const size_t n = indices.size();
    // The test for 0 keeps the unsigned n - 1 from wrapping. Three stations span 88.
    const float span = n == 0 ? 0.0f : static_cast<float>(n - 1) * 44.0f;

    DistrictLayout district;
    district.name = std::string(name);
    district.station_count = n;
    district.label_x = geometry.label_x;
    district.count_x = geometry.count_x;
    district.top = top;
    district.trunk_x = geometry.trunk_x;
    district.first_station_y = top + 54.0f;
    district.last_station_y = span + (top + 54.0f);
    for (size_t i = 0; i < n; ++i) {
      StationPlacement station;
      station.endpoint_index = indices[i];
      station.x = geometry.trunk_x;
      station.y = static_cast<float>(i) * 44.0f + (top + 54.0f);
      station.column = column;
      // If two endpoints share an id, the one placed last gives the position that relations use.
      positions.insert_or_assign(std::string_view(map.endpoints[indices[i]].id),
                                 Position{station.x, station.y, column});
      layout.stations.push_back(station);
    }
    // With top 152 and three stations, the next district of this column starts at 88 + 54 + 34 +
    // 62 + 152 = 390.
    cursors[column] = (((span + 54.0f) + 34.0f) + 62.0f) + top;
    layout.districts.push_back(std::move(district));
    ++k;
  }
  // Stations were appended district by district; this restores endpoint order.
  std::stable_sort(layout.stations.begin(), layout.stations.end(),
                   [](const StationPlacement& a, const StationPlacement& b) {
                     return a.endpoint_index < b.endpoint_index;
                   });

  std::map<std::string_view, std::vector<size_t>> relations_by_dependency;
  for (size_t i = 0; i < map.relations.size(); ++i) {
    relations_by_dependency[map.relations[i].dependency_id].push_back(i);
  }

  std::vector<LineCandidate> candidates;
  for (size_t i = 0; i < map.dependencies.size(); ++i) {
    const Dependency& dependency = map.dependencies[i];
    auto found = relations_by_dependency.find(dependency.id);
    const size_t count =
        found == relations_by_dependency.end() ? 0 : found->second.size();
    if (dependency.pinned || embedded || count >= min_line_stations) {
      candidates.push_back(
          {i, count, dependency.pinned, dependency.kind, dependency.name});
    }
  }
  // Sorting has to come before the cut, so that the lowest ranked candidates are the ones dropped.
  // Dependencies under the minimum never became candidates and are not counted as hidden.
  std::stable_sort(candidates.begin(), candidates.end(), ranks_before);
  if (candidates.size() > line_limit) {
    layout.hidden_lines = candidates.size() - line_limit;
    candidates.resize(line_limit);
  }

  // Only relations to kept lines make an interchange, so a line dropped by the limit adds no ring.
  std::set<std::string_view> kept_ids;
  for (const LineCandidate& candidate : candidates) {
    kept_ids.insert(map.dependencies[candidate.dependency_index].id);
  }
  std::map<std::string_view, size_t> kept_relations_per_endpoint;
  for (const Relation& relation : map.relations) {
    if (kept_ids.count(relation.dependency_id)) {
      ++kept_relations_per_endpoint[relation.endpoint_id];
    }
  }
  for (StationPlacement& station : layout.stations) {
    auto found = kept_relations_per_endpoint.find(
        map.endpoints[station.endpoint_index].id);
    station.interchange =
        found != kept_relations_per_endpoint.end() && found->second > 1;
  }

  const size_t kept = candidates.size();
  for (size_t i = 0; i < kept; ++i) {
    const LineCandidate& candidate = candidates[i];
    LineLayout line;
    line.dependency_index = candidate.dependency_index;
    auto group = relations_by_dependency.find(
        map.dependencies[candidate.dependency_index].id);
    if (group != relations_by_dependency.end()) {
      for (size_t r : group->second) {
        const Relation& relation = map.relations[r];
        auto position = positions.find(relation.endpoint_id);
        // A relation to an unknown endpoint gives no point; a line may therefore end up with none
        // at all.
        if (position == positions.end()) continue;
        line.points.push_back({position->second.x, position->second.y,
                               position->second.column, relation.confidence});
      }
    }
    // The SVG writer takes the first and last points as the ends of the rail, so they must be in
    // order of y.
    std::stable_sort(line.points.begin(), line.points.end(),
                     [](const LinePoint& a, const LinePoint& b) {
                       if (a.y != b.y) return a.y < b.y;
                       return a.x < b.x;
                     });
    // Only neighbours are compared, which the sort on both coordinates makes sufficient. The
    // survivor, and so its confidence, is that of the earliest relation in the map.
    line.points.erase(std::unique(line.points.begin(), line.points.end(),
                                  [](const LinePoint& a, const LinePoint& b) {
                                    return a.x == b.x && a.y == b.y;
                                  }),
                      line.points.end());
    line.color = kLinePalette[i % kLinePalette.size()];
    const float fi = static_cast<float>(i);
    // A single line would divide by zero below; it takes the middle of the range instead.
    if (kept < 2) {
      line.rail_x = 680.0f;
    } else {
      // Rails spread evenly from 515 to 845: four lines stand at 515, 625, 735 and 845.
      line.rail_x = (330.0f / static_cast<float>(kept - 1)) * fi + 515.0f;
    }
    // Offsets are centred on zero: three lines get -2.2, 0 and 2.2.
    line.offset = (fi - static_cast<float>(kept - 1) * 0.5f) * 2.2f;
    layout.lines.push_back(std::move(line));
  }

  layout.width = 1360.0f;
  // The 62 is the gap that the last district left below itself.
  layout.legend_y = (std::max(cursors[0], cursors[1]) - 62.0f) + 56.0f;
  // Four legend items to a row, rounded up, with one row reserved even for no lines: 5 lines need
  // 2 rows.
  const size_t legend_rows = std::max<size_t>(1, (kept + 3) / 4);
  layout.height =
      (static_cast<float>(legend_rows) * 42.0f + layout.legend_y) + 76.0f;
  return layout;
}

}  // namespace railvane
