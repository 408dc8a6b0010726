#include "analyzers/registry.h"

#include <iterator>
#include <string>

#include "analyzers/express/express.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/next/next.h"
#include "core/text.h"

namespace railvane {

namespace {

// Next.js: "next" with its quotes, so "nextjs-progressbar" does not count;
// else an App Router route file.
bool next_in_manifests(std::string_view package_json, std::string_view) {
  return package_json.find("\"next\"") != std::string_view::npos;
}

bool next_module(std::string_view display_path, std::string_view) {
  return is_app_route_file(display_path);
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

bool express_in_manifests(std::string_view package_json, std::string_view) {
  return package_json.find("\"express\"") != std::string_view::npos;
}

// Whether `source` holds "express()" or "express.Router": one search for
// "express" that stops only at its rare "x".
bool express_module(std::string_view, std::string_view source) {
  for (size_t at = find_word(source, "express", 0, 1);
       at != std::string_view::npos;
       at = find_word(source, "express", at + 1, 1)) {
    const std::string_view rest = source.substr(at + 7);
    if (rest.starts_with("()") || rest.starts_with(".Router")) return true;
  }
  return false;
}

// A module's routes read the bindings of the modules it imports, each made
// once on demand: the first passes make them ahead, and a second pass that
// comes first makes those it reads.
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

bool fastapi_in_manifests(std::string_view, std::string_view python_manifests) {
  return ascii_lower(python_manifests).find("fastapi") != std::string::npos;
}

bool fastapi_module(std::string_view, std::string_view source) {
  return source.find("FastAPI(") != std::string_view::npos ||
         source.find("APIRouter(") != std::string_view::npos;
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
    {Framework::Next, next_in_manifests, next_module,
     module_scan<NextModuleScan>, nullptr},
    {Framework::Express, express_in_manifests, express_module,
     module_scan<ExpressModuleScan>, nullptr},
    {Framework::FastApi, fastapi_in_manifests, fastapi_module, nullptr,
     fastapi_scan},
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
