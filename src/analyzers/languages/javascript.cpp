// JavaScript and TypeScript routes: Zod contracts, calls traced through the
// JavaScript index.

#include <memory>

#include "analyzers/contracts/zod/declarations.h"
#include "analyzers/contracts/zod/zod.h"
#include "analyzers/javascript/call_graph.h"
#include "analyzers/languages/languages.h"

namespace railvane {

namespace {

// Holds one worker's contract resolver and call tracer side by side; neither reads the other, so a
// route's two calls may come in either order.
class JsBackend final : public LanguageBackend {
 public:
  // Passes on the addresses of `trace` and `zod`, which JsReadings owns, so the readings have to
  // stay alive as long as their backends.
  JsBackend(const JsModuleIndex& index, const JsTraceShared& trace,
            const ZodSharedReadings& zod)
      : zod_(index, &zod), tracer_(make_js_call_graph_policy(index, &trace)) {}

  ContractResolution resolve_contract(const DiscoveredRoute& route) override {
    return zod_.resolve(route);
  }

  TraceRecord trace_calls(const DiscoveredRoute& route) override {
    return trace_call_graph(
        *tracer_, {route.endpoint.id, route.handler_file, route.handler_symbols,
                   route.inline_handlers});
  }

 private:
  ZodContractResolver zod_;
  std::unique_ptr<CallGraphPolicy> tracer_;
};

struct JsReadings final : LanguageReadings {
  // `trace` has to be declared before `zod`: members are built in declaration order, and `zod` is
  // given parts of `trace`. A copied or moved JsReadings would leave `zod` tied to the old
  // object's `trace`.
  explicit JsReadings(const JsModuleIndex& js_index)
      : index(js_index),
        trace(js_index),
        zod(trace.modules, &trace.definitions) {}

  std::unique_ptr<LanguageBackend> make_backend() const override {
    return std::make_unique<JsBackend>(index, trace, zod);
  }
  // Makes only the local names ahead of the first route; the Zod readings are not touched here.
  void prepare() const override { trace.local_names.make(); }

  const JsModuleIndex& index;
  JsTraceShared trace;
  ZodSharedReadings zod;  // reads the modules and definitions of `trace`
};

}  // namespace

std::unique_ptr<LanguageReadings> make_javascript_readings(
    const JsModuleIndex& index) {
  return std::make_unique<JsReadings>(index);
}

}  // namespace railvane
