#pragma once
// Follows a JavaScript or TypeScript handler's calls through local helpers
// and imports to the dependencies it reaches.

#include <memory>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

// What the tracers of one index share across threads: its modules by path,
// the text definitions read from each and the lines its local modules stand
// for. Borrows the index.
struct JsTraceShared {
  explicit JsTraceShared(const JsModuleIndex& index)
      : modules(index.modules), definitions(modules), local_names(modules) {}

  ModuleTable<JsModule> modules;
  ModuleMemo<JsModule, JsTextDefinitions> definitions;
  TraceExpansions expansions;
  // Named among every module, once for all threads.
  TableLocalNames<JsModule> local_names;
};

// The JavaScript hooks of the call-graph walk (trace_call_graph), over one
// index. The policy remembers which names each module defines, so that the
// many routes of one file do not search its text again for every route; a
// route's result does not depend on the routes traced before it. One thread
// at a time. `shared` (borrowed; made here when absent) may serve the
// policies of many threads.
std::unique_ptr<CallGraphPolicy> make_js_call_graph_policy(
    const JsModuleIndex& index, const JsTraceShared* shared = nullptr);

}  // namespace railvane
