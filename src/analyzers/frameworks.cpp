#include "analyzers/frameworks.h"

#include <initializer_list>
#include <string_view>

#include "analyzers/next/next.h"
#include "core/text.h"

namespace railvane {

namespace {

bool next_in_sources(const JsModuleIndex& index) {
  for (const auto& [path, module] : index.modules) {
    if (is_app_route_file(module.display_path)) return true;
  }
  return false;
}

// Whether the source of any module holds one of `needles`.
template <class Index>
bool any_source_contains(const Index& index,
                         std::initializer_list<std::string_view> needles) {
  for (const auto& [path, module] : index.modules) {
    for (std::string_view needle : needles) {
      if (module.source.find(needle) != std::string::npos) return true;
    }
  }
  return false;
}

bool express_in_sources(const JsModuleIndex& index) {
  return any_source_contains(index, {"express()", "express.Router"});
}

bool fastapi_in_sources(const PyModuleIndex& index) {
  return any_source_contains(index, {"FastAPI(", "APIRouter("});
}

}  // namespace

std::set<Framework> detect_frameworks(const std::vector<Framework>& requested,
                                      const JsModuleIndex& js_index,
                                      const PyModuleIndex& py_index,
                                      std::string_view package_json,
                                      std::string_view python_manifests) {
  std::set<Framework> set(requested.begin(), requested.end());
  if (set.empty()) set.insert(Framework::Auto);
  if (set.erase(Framework::Auto) == 0) return set;

  // Manifest tests first; the sources are scanned only when they fail.
  // `"next"` with its quotes, so "nextjs-progressbar" does not count.
  if (package_json.find("\"next\"") != std::string_view::npos ||
      next_in_sources(js_index)) {
    set.insert(Framework::Next);
  }
  if (package_json.find("\"express\"") != std::string_view::npos ||
      express_in_sources(js_index)) {
    set.insert(Framework::Express);
  }
  if (ascii_lower(python_manifests).find("fastapi") != std::string::npos ||
      fastapi_in_sources(py_index)) {
    set.insert(Framework::FastApi);
  }
  return set;
}

}  // namespace railvane
