#pragma once
// The renderers: the standalone SVG map and the self-contained HTML page,
// both built in memory from a finished map.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/model.h"
#include "core/result.h"

namespace railvane {

struct RenderOptions {
  std::optional<std::string> title;  // the project name when absent
  size_t max_lines = 12;             // lines kept in the standalone SVG
  size_t min_line_stations = 2;      // relations a line needs there
  Theme theme = Theme::Auto;         // class of the SVG root
};

struct RenderError {
  enum class Kind : uint8_t { Serialize, MapDimensions, OutputBudget };
  Kind kind = Kind::OutputBudget;
  std::string detail;  // Serialize: the JSON writer's message

  std::string message() const;
};

// More endpoints than this fail with MapDimensions.
inline constexpr size_t kMaxRenderedEndpoints = 20000;
// Largest SVG document and largest escaped map JSON (64 MiB).
inline constexpr size_t kSvgOutputBudget = 67108864;
// Largest HTML page (128 MiB).
inline constexpr size_t kPageOutputBudget = 134217728;

// The standalone SVG: starts with the XML declaration, ends with "</svg>".
Result<std::string, RenderError> render_svg(const ApiMap& map,
                                            const RenderOptions& options);

// The HTML page: starts with "<!doctype html>", ends with "</html>".
Result<std::string, RenderError> render_html(const ApiMap& map,
                                             const RenderOptions& options);

}  // namespace railvane
