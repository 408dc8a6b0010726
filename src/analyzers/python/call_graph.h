#pragma once
// Follows a FastAPI handler's calls through local helpers and imports to the
// dependencies it reaches.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/python/index.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "analyzers/tracing/module_table.h"
#include "core/builder.h"

namespace railvane {

// Traces the routes of one analysis over one index. It remembers the def
// blocks found in each module, so that the many routes of one file do not
// search its text again for every route; a route's result does not depend on
// the routes traced before it. One thread at a time; give each thread a
// tracer of its own.
class PyCallGraphTracer {
 public:
  // `modules` (borrowed; built here when absent) finds the index's modules
  // by path, and may be shared by the tracers of many threads.
  explicit PyCallGraphTracer(const PyModuleIndex& index,
                             const ModuleTable<PyModule>* modules = nullptr);
  ~PyCallGraphTracer();
  PyCallGraphTracer(const PyCallGraphTracer&) = delete;
  PyCallGraphTracer& operator=(const PyCallGraphTracer&) = delete;

  // The dependencies, relations and diagnostics the route reaches, for
  // add_trace_record. Bounded per route (10000 scopes, 20000 queued edges);
  // never fails.
  TraceRecord trace(std::string_view endpoint_id,
                    const std::filesystem::path& handler_file,
                    const std::vector<std::string>& handler_symbols,
                    const std::vector<std::string>& inline_handlers);

 private:
  class Policy;
  std::unique_ptr<Policy> policy_;
};

// One route with a tracer of its own.
void trace_py_call_graph(const PyModuleIndex& index,
                         std::string_view endpoint_id,
                         const std::filesystem::path& handler_file,
                         const std::vector<std::string>& handler_symbols,
                         const std::vector<std::string>& inline_handlers,
                         ModelBuilder& builder);

}  // namespace railvane
