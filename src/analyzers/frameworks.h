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

// Which JavaScript modules call for the index to parse every module
// (JsIndexOptions::syntax_wanted), known before the index is built: null,
// for every module from the start, when a JavaScript framework is
// requested or its manifest test passes; under Auto detection, a module
// that passes a JavaScript framework's module test, which makes detection
// find the framework; else none, since no JavaScript framework is mapped.
using JsSyntaxTest = bool (*)(const JsModule& module);
JsSyntaxTest js_syntax_wanted(const std::vector<Framework>& requested,
                              std::string_view package_json,
                              std::string_view python_manifests);

}  // namespace railvane
