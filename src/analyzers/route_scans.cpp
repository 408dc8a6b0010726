#include "analyzers/route_scans.h"

#include <optional>

#include "analyzers/express/express.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/next/next.h"
#include "analyzers/parsing/parallel.h"

namespace railvane {

std::vector<RouteScan> scan_framework_routes(
    const std::set<Framework>& frameworks, const std::filesystem::path& root,
    const JsModuleIndex& js_index, const PyModuleIndex& py_index,
    unsigned threads) {
  const bool next = frameworks.count(Framework::Next) != 0;
  const bool express = frameworks.count(Framework::Express) != 0;
  const bool fastapi = frameworks.count(Framework::FastApi) != 0;

  std::vector<const JsModule*> modules;
  if (next || express) {
    modules.reserve(js_index.modules.size());
    for (const auto& [path, module] : js_index.modules) {
      modules.push_back(&module);
    }
  }
  std::optional<NextRouteScan> next_scan;
  if (next) next_scan.emplace(js_index, modules);
  std::optional<ExpressRouteScan> express_scan;
  if (express) express_scan.emplace(js_index, modules);

  // Item 0 is the FastAPI scan, when there is one; then each module once
  // for Next.js and for the Express bindings; then each module once more
  // for its Express scan, which reads the bindings of other modules and so
  // comes after all of them.
  const size_t first_module = fastapi ? 1 : 0;
  const size_t n = modules.size();
  const size_t count = first_module + (express ? 2 * n : next ? n : 0);
  RouteScan fastapi_scan;
  parallel_for(count, threads, [&](size_t item) {
    if (item < first_module) {
      fastapi_scan = scan_fastapi_routes(root, py_index, threads);
      return;
    }
    const size_t i = item - first_module;
    if (i >= n) {
      express_scan->scan_module(i - n);
      return;
    }
    if (next_scan) next_scan->scan_module(i);
    if (express_scan) express_scan->bind_module(i);
  });

  std::vector<RouteScan> scans;
  if (next_scan) scans.push_back(next_scan->finish());
  if (express_scan) scans.push_back(express_scan->finish());
  if (fastapi) scans.push_back(std::move(fastapi_scan));
  return scans;
}

}  // namespace railvane
