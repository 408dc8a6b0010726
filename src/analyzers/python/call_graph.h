#pragma once
// Follows a FastAPI handler's calls to the dependencies it reaches.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/python/index.h"
#include "core/builder.h"

namespace railvane {

// Not built yet: adds nothing to `builder`.
void trace_py_call_graph(const PyModuleIndex& index,
                         std::string_view endpoint_id,
                         const std::filesystem::path& handler_file,
                         const std::vector<std::string>& handler_symbols,
                         const std::vector<std::string>& inline_handlers,
                         ModelBuilder& builder);

}  // namespace railvane
