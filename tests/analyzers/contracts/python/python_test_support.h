#pragma once
// Hand-built Python module indexes for the contract tests: modules are only
// what the resolver reads (path, display path, source, imports).

#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/interface/route_scan.h"
#include "analyzers/python/index.h"
#include "core/shared_schema.h"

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

// A route's schemas as produced, in order: the shared ones among its own.
inline std::vector<Schema> produced_schemas(
    const std::vector<Schema>& own, const std::vector<SharedSchemaAt>& shared) {
  std::vector<Schema> out;
  auto next = shared.begin();
  for (size_t k = 0; k <= own.size(); ++k) {
    for (; next != shared.end() && next->before == k; ++next)
      out.push_back(next->schema->schema);
    if (k < own.size()) out.push_back(own[k]);
  }
  return out;
}

inline std::vector<Schema> produced_schemas(const ContractResolution& r) {
  return produced_schemas(r.schemas, r.shared_schemas);
}

}  // namespace railvane::testing
