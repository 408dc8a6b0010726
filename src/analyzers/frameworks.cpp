/*
 * Settles which frameworks are mapped and, before that, which JavaScript modules make the index
 * parse everything. Both entry points pass the request through requested_set, so an empty one and
 * an explicit Auto act alike. Each framework is judged by its manifest test first and by its
 * module test only if that fails. js_syntax_wanted has no index to look at, so it hands back a
 * function to run on modules, while detect_frameworks reads the finished indexes.
 */
#include "analyzers/frameworks.h"

#include <algorithm>
#include <atomic>

#include "analyzers/registry.h"
#include "core/parallel.h"

namespace railvane {

namespace {

using ModuleTest = bool (*)(std::string_view display_path,
                            std::string_view source);

// Whether any module of `index` answers `test`. The modules are read on
// every core: detection runs alone between the index and the route scans,
// and a tree without the framework reads them all.
template <class Index>
bool any_module_shows(const Index& index, ModuleTest test) {
  // Pointers in a vector let each chunk reach its modules by position; the index must not change
  // while they are in use.
  std::vector<const decltype(index.modules.begin()->second)*> modules;
  modules.reserve(index.modules.size());
  for (const auto& [path, module] : index.modules) modules.push_back(&module);
  constexpr size_t kChunk = 64;
  std::atomic<bool> found{false};
  // The division rounds up: 130 modules make 3 chunks, the last holding modules 128 and 129. No
  // modules make no chunks, and the answer is false. `test` is called from several threads at
  // once.
  parallel_for((modules.size() + kChunk - 1) / kChunk, 0, [&](size_t chunk) {
    const size_t end = std::min(modules.size(), (chunk + 1) * kChunk);
    for (size_t i = chunk * kChunk; i < end; ++i) {
      // The flag only saves work and guards no other data, so relaxed order is enough: a late read
      // costs some extra tests, not a wrong answer.
      if (found.load(std::memory_order_relaxed)) return;
      if (test(modules[i]->display_path, modules[i]->source)) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

bool detected(const FrameworkAnalyzer& analyzer, const ModuleIndexes& indexes,
              std::string_view package_json,
              std::string_view python_manifests) {
  // The manifest texts are already at hand, so a hit here spares reading the modules.
  if (analyzer.manifests_show(package_json, python_manifests)) return true;
  switch (framework_names(analyzer.framework).language) {
    case Language::JavaScript:
      return any_module_shows(indexes.js, analyzer.module_shows);
    case Language::Python:
      return any_module_shows(indexes.py, analyzer.module_shows);
  }
  return false;
}

std::set<Framework> requested_set(const std::vector<Framework>& requested) {
  std::set<Framework> set(requested.begin(), requested.end());
  if (set.empty()) set.insert(Framework::Auto);
  return set;
}

// Not the same as a null test: null asks for every module, this one for none.
bool no_module(const JsModule&) {
  return false;
}

// Whether a module shows any JavaScript framework to Auto detection.
bool js_framework_module(const JsModule& module) {
  for (const FrameworkAnalyzer& analyzer : framework_analyzers()) {
    if (framework_names(analyzer.framework).language == Language::JavaScript &&
        analyzer.module_shows(module.display_path, module.source))
      return true;
  }
  return false;
}

}  // namespace

std::set<Framework> detect_frameworks(const std::vector<Framework>& requested,
                                      const JsModuleIndex& js_index,
                                      const PyModuleIndex& py_index,
                                      std::string_view package_json,
                                      std::string_view python_manifests) {
  std::set<Framework> set = requested_set(requested);
  // Without Auto the request is final and nothing is detected. With it, frameworks named beside
  // Auto stay in the set untested and detection only adds to them.
  if (set.erase(Framework::Auto) == 0) return set;
  const ModuleIndexes indexes{js_index, py_index};
  for (const FrameworkAnalyzer& analyzer : framework_analyzers()) {
    if (!set.count(analyzer.framework) &&
        detected(analyzer, indexes, package_json, python_manifests))
      set.insert(analyzer.framework);
  }
  return set;
}

JsSyntaxTest js_syntax_wanted(const std::vector<Framework>& requested,
                              std::string_view package_json,
                              std::string_view python_manifests) {
  const std::set<Framework> set = requested_set(requested);
  const bool detecting = set.count(Framework::Auto) != 0;
  for (const FrameworkAnalyzer& analyzer : framework_analyzers()) {
    if (framework_names(analyzer.framework).language != Language::JavaScript)
      continue;
    // One JavaScript framework that is sure to be mapped is enough, whatever the others show.
    if (set.count(analyzer.framework) ||
        (detecting && analyzer.manifests_show(package_json, python_manifests)))
      return nullptr;
  }
  return detecting ? js_framework_module : no_module;
}

}  // namespace railvane
