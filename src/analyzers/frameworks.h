#pragma once
// Which route analyzers run: the requested frameworks, or, for
// Framework::Auto, cheap text tests on the manifests and then the sources.

#include <set>
#include <string_view>
#include <vector>

#include "analyzers/analysis.h"
#include "analyzers/javascript/index.h"
#include "analyzers/python/index.h"

namespace railvane {

// Never holds Framework::Auto. An empty request counts as [Auto].
std::set<Framework> detect_frameworks(const std::vector<Framework>& requested,
                                      const JsModuleIndex& js_index,
                                      const PyModuleIndex& py_index,
                                      std::string_view package_json,
                                      std::string_view python_manifests);

}  // namespace railvane
