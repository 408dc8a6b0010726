#include "analyzers/javascript/call_graph.h"

namespace railvane {

// The tracer is not built yet: nothing is traced.
void trace_js_call_graph(const JsModuleIndex& /*index*/,
                         std::string_view /*endpoint_id*/,
                         const std::filesystem::path& /*handler_file*/,
                         const std::vector<std::string>& /*handler_symbols*/,
                         const std::vector<std::string>& /*inline_handlers*/,
                         ModelBuilder& /*builder*/) {}

}  // namespace railvane
