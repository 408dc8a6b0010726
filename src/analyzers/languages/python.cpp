// Python routes: FastAPI and Pydantic contracts, calls traced through the
// Python index.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "analyzers/contracts/python/fastapi_contract.h"
#include "analyzers/languages/languages.h"
#include "analyzers/python/call_graph.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

namespace {

// Pairs one worker's FastAPI contract resolver with its call tracer. Both are given the run's
// shared readings, while the memo of model classes comes as a shared pointer, so each backend
// holds a share in its ownership.
class PyBackend final : public LanguageBackend {
 public:
  PyBackend(const PyModuleIndex& index, const PyTraceShared& trace,
            const FastApiContractShared& contracts,
            std::shared_ptr<PythonSchemaMemo> classes)
      : contracts_(index, std::move(classes), &contracts),
        tracer_(make_py_call_graph_policy(index, &trace)) {}

  ContractResolution resolve_contract(const DiscoveredRoute& route) override {
    return contracts_.resolve(route);
  }

  TraceRecord trace_calls(const DiscoveredRoute& route) override {
    std::optional<uint64_t> offset;
    if (route.handler_line != 0) offset = route.handler_offset;
    return trace_py_route(*tracer_,
                          {route.endpoint.id, route.handler_file,
                           route.handler_symbols, route.inline_handlers},
                          offset);
  }

 private:
  FastApiContractResolver contracts_;
  std::unique_ptr<CallGraphPolicy> tracer_;
};

// The declaration order counts: `modules` is built from the index first, then `trace` and
// `contracts` are built over `modules`. Moving `modules` below them would hand them a table not
// yet made.
struct PyReadings final : LanguageReadings {
  explicit PyReadings(const PyModuleIndex& py_index)
      : index(py_index),
        modules(py_index.modules),
        trace(modules),
        contracts(modules) {}

  std::unique_ptr<LanguageBackend> make_backend() const override {
    // Copies the `classes` pointer, not the memo, so a class read for one worker's route is there
    // for the others.
    return std::make_unique<PyBackend>(index, trace, contracts, classes);
  }
  void prepare() const override {
    // Both calls are made for what they leave remembered in `trace`; the imports returned by the
    // second are dropped on purpose.
    trace.local_names.make();
    (void)trace.dotted_imports();
  }

  const PyModuleIndex& index;
  ModuleTable<PyModule> modules;
  // Def lines, def blocks and class headers read once for every worker.
  PyTraceShared trace;              // reads the modules of `modules`
  FastApiContractShared contracts;  // likewise
  // Model classes read once for every worker's routes.
  std::shared_ptr<PythonSchemaMemo> classes = make_python_schema_memo();
};

}  // namespace

std::unique_ptr<LanguageReadings> make_python_readings(
    const PyModuleIndex& index) {
  return std::make_unique<PyReadings>(index);
}

}  // namespace railvane
