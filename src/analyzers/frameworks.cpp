#include "analyzers/frameworks.h"

#include "analyzers/registry.h"

namespace railvane {

std::set<Framework> detect_frameworks(const std::vector<Framework>& requested,
                                      const JsModuleIndex& js_index,
                                      const PyModuleIndex& py_index,
                                      std::string_view package_json,
                                      std::string_view python_manifests) {
  std::set<Framework> set(requested.begin(), requested.end());
  if (set.empty()) set.insert(Framework::Auto);
  if (set.erase(Framework::Auto) == 0) return set;
  const DetectionInput input{
      {js_index, py_index}, package_json, python_manifests};
  for (const FrameworkAnalyzer& analyzer : framework_analyzers()) {
    if (!set.count(analyzer.framework) && analyzer.detect(input))
      set.insert(analyzer.framework);
  }
  return set;
}

}  // namespace railvane
