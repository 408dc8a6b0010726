#include "analyzers/python/call_graph.h"

namespace railvane {

// Python analysis is not built yet: nothing is traced.
void trace_py_call_graph(const PyModuleIndex& /*index*/,
                         std::string_view /*endpoint_id*/,
                         const std::filesystem::path& /*handler_file*/,
                         const std::vector<std::string>& /*handler_symbols*/,
                         const std::vector<std::string>& /*inline_handlers*/,
                         ModelBuilder& /*builder*/) {}

}  // namespace railvane
