#include "analyzers/python/index.h"

namespace railvane {

// Python analysis is not built yet: the index holds no module.
PyModuleIndex build_py_module_index(
    const std::filesystem::path& /*root*/,
    const std::vector<std::filesystem::path>& /*paths*/,
    std::shared_ptr<const CompiledDependencyRules> rules) {
  PyModuleIndex index;
  index.dependency_rules = std::move(rules);
  return index;
}

}  // namespace railvane
