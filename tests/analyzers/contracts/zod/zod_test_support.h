#pragma once
// Hand-built module indexes for the Zod tests: modules are only what the
// resolver reads (path, display path, source, imports).

#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/javascript/index.h"

namespace railvane::testing {

inline std::filesystem::path module_path(const std::string& display) {
  return std::filesystem::path("/project") / display;
}

inline JsModule& add_module(JsModuleIndex& index, const std::string& display,
                            std::string source) {
  JsModule module;
  module.path = module_path(display);
  module.display_path = display;
  module.source = std::move(source);
  return index.modules[module.path] = std::move(module);
}

// `import { names } from "./target"`, resolved to the target's path (or
// left unresolved when `target` is empty).
inline void add_import(JsModule& module, std::vector<std::string> names,
                       const std::string& target) {
  ImportRecord record;
  record.specifier = "./" + target;
  record.local_names = std::move(names);
  if (!target.empty()) record.resolved = module_path(target);
  module.imports.push_back(std::move(record));
}

}  // namespace railvane::testing
