#pragma once
// Where a name that a module imports or exports is defined: through import
// bindings under other names, default imports, named re-exports and barrels
// (`export * from`), a bounded number of hops.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analyzers/javascript/index.h"

namespace railvane {

// Modules and names followed from one look-up, at most.
inline constexpr int kJsMaxExportHops = 8;

struct JsNameOrigin {
  const JsModule* module = nullptr;
  std::string name;  // as defined there; "default" for a default export
};

using JsModuleAt =
    std::function<const JsModule*(const std::filesystem::path& path)>;
// Whether the module defines the name itself.
using JsDefinesName =
    std::function<bool(const JsModule& module, std::string_view name)>;

// The module defining what `module` exports as `name`: the module itself,
// else a named re-export of the name, else an import it re-exports, else
// the first star re-export that leads to a definition.
std::optional<JsNameOrigin> js_export_origin(const JsModule& module,
                                             std::string_view name,
                                             const JsModuleAt& module_at,
                                             const JsDefinesName& defines);

// The definition that the import binding `local` of `module` leads to;
// absent when no import binds it, it binds a namespace, or the trail leaves
// the index.
std::optional<JsNameOrigin> js_import_origin(const JsModule& module,
                                             std::string_view local,
                                             const JsModuleAt& module_at,
                                             const JsDefinesName& defines);

}  // namespace railvane
