/*
 * Traces a name back to the module that defines it by a depth-first search over import and
 * re-export records. Both entry points build a new Trail, one starting from an export and the
 * other from an import binding. Inside it, exported() and imported() reach other modules through
 * at(), which turns a path into a module and goes on with exported() there. The visited set is
 * shared by the whole search, so a Trail serves one look-up and must not be reused.
 */
#include "analyzers/contracts/zod/exports.h"

#include <set>
#include <utility>

#include "analyzers/interface/import_lookup.h"

namespace railvane {

namespace {

class Trail {
 public:
  Trail(const JsModuleAt& module_at, const JsDefinesName& defines)
      : module_at_(module_at), defines_(defines) {}

  std::optional<JsNameOrigin> exported(const JsModule& module,
                                       std::string_view name, int hops) {
    if (hops > kJsMaxExportHops) return std::nullopt;
    // Each module and name once: cycles of barrels end, and wide ones stay
    // linear.
    if (!seen_.emplace(&module, std::string(name)).second) return std::nullopt;
    // A definition in the module itself wins over a re-export of the same name.
    if (defines_(module, name)) return JsNameOrigin{&module, std::string(name)};
    for (const JsReExport& r : module.reexports) {
      // For `export { a as b } from "./m"`, a search for "b" goes on as "a" in ./m. A namespace
      // has no single definition to lead to, so it is passed over.
      if (r.exported != name || r.imported == "*") continue;
      if (auto found = at(r.target, r.imported, hops + 1)) return found;
    }
    // Covers a name imported and then exported in separate statements. The module stays the same,
    // so no hop is counted here.
    if (auto found = imported(module, name, hops)) return found;
    if (name == "default") return std::nullopt;  // stars leave it out
    for (const JsReExport& r : module.reexports) {
      if (r.exported != "*") continue;
      if (auto found = at(r.target, name, hops + 1)) return found;
    }
    return std::nullopt;
  }

  std::optional<JsNameOrigin> imported(const JsModule& module,
                                       std::string_view local, int hops) {
    for (const ImportRecord& import : module.imports) {
      std::optional<std::string_view> imported_name;
      if (const ImportBinding* binding = find_import_binding(import, local))
        imported_name = binding->imported;
      // Without bindings, each local name is the imported one.
      if (import.bindings.empty()) {
        for (const std::string& name : import.local_names) {
          if (name == local) imported_name = name;
        }
      }
      if (!imported_name) continue;
      // The first import binding the name is the one in force.
      if (!import.resolved || *imported_name == "*") return std::nullopt;
      return at(*import.resolved, *imported_name, hops + 1);
    }
    return std::nullopt;
  }

 private:
  std::optional<JsNameOrigin> at(const std::filesystem::path& path,
                                 std::string_view name, int hops) {
    const JsModule* target = module_at_(path);
    // An unknown path ends this branch, not the search: exported() goes on to its next candidate.
    if (target == nullptr) return std::nullopt;
    return exported(*target, name, hops);
  }

  const JsModuleAt& module_at_;
  const JsDefinesName& defines_;
  std::set<std::pair<const JsModule*, std::string>> seen_;
};

}  // namespace

std::optional<JsNameOrigin> js_export_origin(const JsModule& module,
                                             std::string_view name,
                                             const JsModuleAt& module_at,
                                             const JsDefinesName& defines) {
  return Trail(module_at, defines).exported(module, name, 0);
}

std::optional<JsNameOrigin> js_import_origin(const JsModule& module,
                                             std::string_view local,
                                             const JsModuleAt& module_at,
                                             const JsDefinesName& defines) {
  return Trail(module_at, defines).imported(module, local, 0);
}

}  // namespace railvane
