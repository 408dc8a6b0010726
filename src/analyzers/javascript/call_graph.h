#pragma once
// Follows a JavaScript or TypeScript handler's calls through local helpers
// and imports to the dependencies it reaches.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "analyzers/tracing/module_table.h"
#include "core/builder.h"

namespace railvane {

// What the tracers of one index share across threads: its modules by path
// and the text definitions read from each. Borrows the index.
struct JsTraceShared {
  explicit JsTraceShared(const JsModuleIndex& index)
      : modules(index.modules), definitions(modules) {}

  ModuleTable<JsModule> modules;
  ModuleMemo<JsModule, JsTextDefinitions> definitions;
};

// Traces the routes of one analysis over one index. It remembers which names
// each module defines, so that the many routes of one file do not search its
// text again for every route; a route's result does not depend on the routes
// traced before it. One thread at a time.
class JsCallGraphTracer {
 public:
  // `shared` (borrowed; made here when absent) may serve the tracers of
  // many threads.
  explicit JsCallGraphTracer(const JsModuleIndex& index,
                             const JsTraceShared* shared = nullptr);
  ~JsCallGraphTracer();
  JsCallGraphTracer(const JsCallGraphTracer&) = delete;
  JsCallGraphTracer& operator=(const JsCallGraphTracer&) = delete;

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
void trace_js_call_graph(const JsModuleIndex& index,
                         std::string_view endpoint_id,
                         const std::filesystem::path& handler_file,
                         const std::vector<std::string>& handler_symbols,
                         const std::vector<std::string>& inline_handlers,
                         ModelBuilder& builder);

}  // namespace railvane
