#pragma once
// Follows a FastAPI handler's calls through local helpers and imports to the
// dependencies it reaches.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzers/python/def_block.h"
#include "analyzers/python/index.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

// The segments of the module that a plain `import a.b.c` binds to `a`, by
// that binding's address (the index does not move), for every such import
// of an index.
using PyDottedImports =
    std::unordered_map<const ImportBinding*, std::vector<std::string_view>>;

// What the tracers of one index share across threads: its modules by path,
// and the def lines and blocks of each module, read once for all of them.
// Borrows the table.
struct PyTraceShared {
  explicit PyTraceShared(const ModuleTable<PyModule>& table)
      : modules(table), def_lines(table), local_names(table) {}

  // The def lines of a module of the table, read on first use.
  const PyDefLines& defs(const PyModule& module) const {
    return def_lines.get(
        module, [](const PyModule& m) { return PyDefLines(m.source); });
  }

  // Read from every module's imports once, by the first thread that asks
  // (the others wait for it): made by each tracer on its first route, it
  // took every worker half a millisecond at the start of the routes.
  const PyDottedImports& dotted_imports() const;

  const ModuleTable<PyModule>& modules;
  ModuleMemo<PyModule, PyDefLines> def_lines;
  TraceExpansions expansions;
  // Named among every module, once for all threads.
  TableLocalNames<PyModule> local_names;

 private:
  mutable std::once_flag dotted_once_;
  mutable PyDottedImports dotted_;
};

// The Python hooks of the call-graph walk (trace_call_graph), over one
// index. The def blocks found in each module are remembered, so that the
// many routes of one file do not search its text again for every route; a
// route's result does not depend on the routes traced before it. One
// thread at a time. `shared` (borrowed; made here when absent) may serve
// the policies of many threads.
std::unique_ptr<CallGraphPolicy> make_py_call_graph_policy(
    const PyModuleIndex& index, const PyTraceShared* shared = nullptr);

// A FastAPI route's trace: its handlers' calls, then each Depends/Security
// target the route resolves (through decorators, parameters and Annotated
// aliases) and the dependencies of those, with the hop in the evidence.
// `policy` must come from make_py_call_graph_policy. `handler_offset`, where
// known, is the start of the handler's def line: a module that defines the
// handler's name more than once is traced from that def, not the first.
TraceRecord trace_py_route(const CallGraphPolicy& policy,
                           const TracedRoute& route,
                           std::optional<uint64_t> handler_offset = {});

}  // namespace railvane
