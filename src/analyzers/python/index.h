#pragma once
// The per-file index of Python modules, shaped like the JavaScript one.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analyzers/custom_rules/custom_rules.h"
#include "analyzers/interface/module_records.h"
#include "core/model.h"

namespace railvane {

// One parsed Python file. Offsets are bytes of `source`.
struct PyModule {
  std::filesystem::path path;  // as handed to the index builder; the key
  std::string display_path;    // root-relative, "/" separators
  std::string source;          // the whole file, valid UTF-8
  std::vector<ImportRecord> imports;
  std::vector<CallSite> calls;
  std::vector<Span> function_spans;
  std::vector<AliasRecord> aliases;

  friend bool operator==(const PyModule&, const PyModule&) = default;
};

struct PyModuleIndex {
  std::vector<Diagnostic> diagnostics;  // sorted
  std::shared_ptr<const CompiledDependencyRules> dependency_rules;
  std::map<std::filesystem::path, PyModule> modules;
  std::map<std::filesystem::path, std::vector<DependencyRuleMatch>>
      rule_matches;
};

// Not built yet: an index with the rules and no module.
PyModuleIndex build_py_module_index(
    const std::filesystem::path& root,
    const std::vector<std::filesystem::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules);

}  // namespace railvane
