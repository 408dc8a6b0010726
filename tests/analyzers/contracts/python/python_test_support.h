#pragma once
// Hand-built Python module indexes for the contract tests: modules are only
// what the resolver reads (path, display path, source, imports).

#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/python/index.h"

namespace railvane::testing {

inline std::filesystem::path py_module_path(const std::string& display) {
  return std::filesystem::path("/project") / display;
}

inline PyModule& add_py_module(PyModuleIndex& index, const std::string& display,
                               std::string source) {
  PyModule module;
  module.path = py_module_path(display);
  module.display_path = display;
  module.source = std::move(source);
  return index.modules[module.path] = std::move(module);
}

// `from target import names`, resolved to the target's path (or left
// unresolved when `target` is empty).
inline void add_py_import(PyModule& module, std::vector<std::string> names,
                          const std::string& target) {
  ImportRecord record;
  record.specifier = target.empty() ? "elsewhere" : target;
  for (const std::string& name : names) record.bindings.push_back({name, name});
  record.local_names = std::move(names);
  if (!target.empty()) record.resolved = py_module_path(target);
  module.imports.push_back(std::move(record));
}

}  // namespace railvane::testing
