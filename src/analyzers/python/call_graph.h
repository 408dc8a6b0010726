#pragma once
// Follows a FastAPI handler's calls through local helpers and imports to the
// dependencies it reaches.

#include <cstdint>
#include <memory>
#include <optional>

#include "analyzers/python/def_block.h"
#include "analyzers/python/index.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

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

  const ModuleTable<PyModule>& modules;
  ModuleMemo<PyModule, PyDefLines> def_lines;
  TraceExpansions expansions;
  // Named among every module, once for all threads.
  TableLocalNames<PyModule> local_names;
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
