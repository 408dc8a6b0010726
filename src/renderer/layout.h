#pragma once
// Transit-map geometry: districts as vertical trunks in two columns,
// endpoints as stations along them, dependencies as coloured lines whose
// rails run between the columns. All arithmetic is 32-bit float, in a fixed
// order, so that printed coordinates are the same on every build.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/result.h"
#include "renderer/render.h"

namespace railvane {

inline constexpr std::array<std::string_view, 12> kLinePalette = {
    "#2bd9fe", "#ff6f61", "#f7bd4a", "#a88bff", "#5ce1b6", "#ff8ccd",
    "#72a7ff", "#f58d44", "#7bdc65", "#dd79ff", "#38c7ae", "#e5d352"};

inline constexpr size_t kNoLineLimit = std::numeric_limits<size_t>::max();

struct StationPlacement {
  size_t endpoint_index = 0;
  float x = 0;
  float y = 0;
  uint8_t column = 0;  // 0 left, 1 right
  bool interchange = false;
};

struct DistrictLayout {
  std::string name;
  size_t station_count = 0;
  float label_x = 0;
  float count_x = 0;
  float top = 0;
  float trunk_x = 0;
  float first_station_y = 0;
  float last_station_y = 0;
};

struct LinePoint {
  float x = 0;
  float y = 0;
  uint8_t column = 0;
  Confidence confidence = Confidence::Inferred;
};

struct LineLayout {
  std::vector<LinePoint> points;
  std::string_view color;  // a kLinePalette entry
  size_t dependency_index = 0;
  float rail_x = 0;
  float offset = 0;
};

struct MapLayout {
  std::vector<StationPlacement> stations;  // by endpoint index
  std::vector<DistrictLayout> districts;   // by name, bytewise
  std::vector<LineLayout> lines;           // kept lines in rank order
  size_t hidden_lines = 0;
  float width = 1360;
  float height = 0;
  float legend_y = 0;
};

// Fails only with MapDimensions (more than kMaxRenderedEndpoints endpoints).
// `embedded` makes every dependency a line candidate.
Result<MapLayout, RenderError> compute_layout(const ApiMap& map,
                                              size_t line_limit,
                                              size_t min_line_stations,
                                              bool embedded);

}  // namespace railvane
