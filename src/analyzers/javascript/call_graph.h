#pragma once
// Follows a JavaScript or TypeScript handler's calls through local helpers
// and imports to the dependencies it reaches.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/javascript/index.h"
#include "core/builder.h"

namespace railvane {

// Not built yet: adds nothing to `builder`.
void trace_js_call_graph(const JsModuleIndex& index,
                         std::string_view endpoint_id,
                         const std::filesystem::path& handler_file,
                         const std::vector<std::string>& handler_symbols,
                         const std::vector<std::string>& inline_handlers,
                         ModelBuilder& builder);

}  // namespace railvane
