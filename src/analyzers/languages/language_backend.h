#pragma once
// The seam between the route resolution and a language: a backend resolves
// a route's contract and traces its calls. A language's readings are made
// once per run and shared by all workers, what they remember made once for
// all of them; each worker makes a backend of its own from them, whose own
// memos no other thread reads.

#include <memory>

#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"
#include "analyzers/python/index.h"
#include "analyzers/tracing/call_graph_walk.h"
#include "core/framework.h"

namespace railvane {

// The module indexes of one run, borrowed.
struct ModuleIndexes {
  const JsModuleIndex& js;
  const PyModuleIndex& py;
};

// Resolves the routes of one language on one thread. Its memos remember
// only what a module's text says and every budget is per route, so a
// route's result does not depend on the routes resolved before it.
class LanguageBackend {
 public:
  virtual ~LanguageBackend() = default;
  // Never fails: a handler that validates nothing recognisable gives no
  // contract.
  virtual ContractResolution resolve_contract(const DiscoveredRoute& route) = 0;
  // The dependencies, relations and diagnostics the route's handlers reach,
  // for add_trace_record; bounded per route, never fails.
  virtual TraceRecord trace_calls(const DiscoveredRoute& route) = 0;
};

// What the backends of one language read from the modules, once for all
// workers. Borrows the indexes; safe to use from many threads.
class LanguageReadings {
 public:
  virtual ~LanguageReadings() = default;
  virtual std::unique_ptr<LanguageBackend> make_backend() const = 0;
  // Makes now what every worker reads on its first route, so that they do
  // not wait for it there.
  virtual void prepare() const {}
};

// The readings of `language` over its index.
std::unique_ptr<LanguageReadings> make_language_readings(
    Language language, const ModuleIndexes& indexes);

}  // namespace railvane
