#include "analyzers/registry.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "analyzers/express/express.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/next/next.h"
#include "core/parallel.h"
#include "core/text.h"

namespace railvane {

namespace {

// Whether the source of any module answers `test`. The sources are read on
// every core: detection runs alone between the index and the route scans,
// and a tree without the framework reads them all.
template <class Index, class Test>
bool any_source_matches(const Index& index, const Test& test) {
  std::vector<std::string_view> sources;
  sources.reserve(index.modules.size());
  for (const auto& [path, module] : index.modules)
    sources.push_back(module.source);
  constexpr size_t kChunk = 64;
  std::atomic<bool> found{false};
  parallel_for((sources.size() + kChunk - 1) / kChunk, 0, [&](size_t chunk) {
    const size_t end = std::min(sources.size(), (chunk + 1) * kChunk);
    for (size_t i = chunk * kChunk; i < end; ++i) {
      if (found.load(std::memory_order_relaxed)) return;
      if (test(sources[i])) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

// Next.js: "next" with its quotes, so "nextjs-progressbar" does not count;
// else an App Router route file.
bool detect_next(const DetectionInput& input) {
  if (input.package_json.find("\"next\"") != std::string_view::npos)
    return true;
  for (const auto& [path, module] : input.indexes.js.modules) {
    if (is_app_route_file(module.display_path)) return true;
  }
  return false;
}

class NextModuleScan final : public ModuleRouteScan {
 public:
  NextModuleScan(const JsModuleIndex& index, ModuleList modules)
      : scan_(index, modules) {}
  void first_pass(size_t i) override { scan_.scan_module(i); }
  RouteScan finish() override { return scan_.finish(); }

 private:
  NextRouteScan scan_;
};

// Whether `source` holds "express()" or "express.Router": one search for
// "express" that stops only at its rare "x".
bool mentions_express(std::string_view source) {
  for (size_t at = find_word(source, "express", 0, 1);
       at != std::string_view::npos;
       at = find_word(source, "express", at + 1, 1)) {
    const std::string_view rest = source.substr(at + 7);
    if (rest.starts_with("()") || rest.starts_with(".Router")) return true;
  }
  return false;
}

bool detect_express(const DetectionInput& input) {
  return input.package_json.find("\"express\"") != std::string_view::npos ||
         any_source_matches(input.indexes.js, mentions_express);
}

// A module's routes read the bindings of the modules it imports: every
// module is bound first.
class ExpressModuleScan final : public ModuleRouteScan {
 public:
  ExpressModuleScan(const JsModuleIndex& index, ModuleList modules)
      : scan_(index, modules) {}
  void first_pass(size_t i) override { scan_.bind_module(i); }
  bool has_second_pass() const override { return true; }
  void second_pass(size_t i) override { scan_.scan_module(i); }
  RouteScan finish() override { return scan_.finish(); }

 private:
  ExpressRouteScan scan_;
};

bool detect_fastapi(const DetectionInput& input) {
  return ascii_lower(input.python_manifests).find("fastapi") !=
             std::string::npos ||
         any_source_matches(input.indexes.py, [](std::string_view source) {
           return source.find("FastAPI(") != std::string_view::npos ||
                  source.find("APIRouter(") != std::string_view::npos;
         });
}

template <class Scan>
std::unique_ptr<ModuleRouteScan> module_scan(const JsModuleIndex& index,
                                             ModuleList modules) {
  return std::make_unique<Scan>(index, modules);
}

RouteScan fastapi_scan(const ModuleIndexes& indexes, unsigned threads) {
  return scan_fastapi_routes({}, indexes.py, threads);
}

constexpr FrameworkAnalyzer kAnalyzers[] = {
    {Framework::Next, detect_next, module_scan<NextModuleScan>, nullptr},
    {Framework::Express, detect_express, module_scan<ExpressModuleScan>,
     nullptr},
    {Framework::FastApi, detect_fastapi, nullptr, fastapi_scan},
};

// The scans of each row are checked by the framework table's test: a
// sanitized build does not compare function addresses at compile time.
constexpr bool one_row_per_framework() {
  if (std::size(kAnalyzers) + 1 != std::size(kFrameworks)) return false;
  for (size_t i = 0; i < std::size(kAnalyzers); ++i) {
    if (kAnalyzers[i].framework != kFrameworks[i + 1].framework) return false;
  }
  return true;
}
static_assert(one_row_per_framework());

}  // namespace

std::span<const FrameworkAnalyzer> framework_analyzers() {
  return kAnalyzers;
}

}  // namespace railvane
