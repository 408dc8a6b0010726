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

// Adds dependencies, relations and diagnostics to `builder`. Bounded per
// route (10000 scopes, 20000 queued edges); never fails.
void trace_js_call_graph(const JsModuleIndex& index,
                         std::string_view endpoint_id,
                         const std::filesystem::path& handler_file,
                         const std::vector<std::string>& handler_symbols,
                         const std::vector<std::string>& inline_handlers,
                         ModelBuilder& builder);

}  // namespace railvane
