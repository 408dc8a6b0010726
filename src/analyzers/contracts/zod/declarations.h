#pragma once
// Named Zod schemas: the initializer of a `const` declaration in a module,
// or in the local module that one of its imports names (one level only).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analyzers/javascript/index.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

// The trimmed initializer of the first `const NAME =` (optionally exported)
// in the source. It ends at a ";" or line feed at bracket depth 0, except a
// line feed before a line that continues a member chain ("." or "?.").
std::optional<std::string_view> find_zod_declaration(std::string_view source,
                                                     std::string_view name);

struct ZodDeclaration {
  const JsModule* module = nullptr;  // the declaring module
  std::string_view initializer;      // a slice of its source
};

// Looks names up in a module, then through the first import that binds the
// name locally. Remembers what it read, so a module is scanned once however
// often it is asked for. Borrows the index, and `modules` (which finds its
// modules by path) when given.
class ZodDeclarationFinder {
 public:
  explicit ZodDeclarationFinder(const JsModuleIndex& index,
                                const ModuleTable<JsModule>* modules = nullptr)
      : index_(index), table_(modules) {}

  const JsModuleIndex& index() const { return index_; }
  // The module at `path`, or null.
  const JsModule* module_at(const std::filesystem::path& path) const;

  std::optional<ZodDeclaration> find(const JsModule& module,
                                     std::string_view name);

 private:
  // Each name's initializer in one module.
  using Initializers = std::map<std::string, std::string_view, std::less<>>;

  std::optional<ZodDeclaration> look_up(const JsModule& module,
                                        std::string_view name);
  std::optional<std::string_view> find_in(const JsModule& module,
                                          std::string_view name);

  const JsModuleIndex& index_;
  const ModuleTable<JsModule>* table_;
  // Every declaration of a module is read on its first lookup.
  std::map<const JsModule*, Initializers> modules_;
  std::map<const JsModule*,
           std::map<std::string, std::optional<ZodDeclaration>, std::less<>>>
      found_;
};

// One lookup with a fresh finder.
std::optional<ZodDeclaration> find_zod_declaration_via_imports(
    const JsModule& module, std::string_view name, const JsModuleIndex& index);

}  // namespace railvane
