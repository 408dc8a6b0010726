#pragma once
// The SVG document in its two forms: standalone (the SVG artifact, honouring
// the line limits) and embedded (inside the HTML page: every dependency
// drawn, plus the hit areas and attributes the viewer relies on).

#include <string>

#include "core/model.h"
#include "core/result.h"
#include "renderer/render.h"

namespace railvane {

Result<std::string, RenderError> render_svg_document(
    const ApiMap& map, const RenderOptions& options, bool embedded);

// The options' title, or the project name.
const std::string& map_title(const ApiMap& map, const RenderOptions& options);

}  // namespace railvane
