#pragma once
// Named Zod schemas: the initializer of a `const` declaration in a module,
// or in the local module that one of its imports names (one level only).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analyzers/javascript/index.h"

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
// name locally. Remembers what it read, so a name or a module is scanned
// once however often it is asked for. Borrows the index.
class ZodDeclarationFinder {
 public:
  explicit ZodDeclarationFinder(const JsModuleIndex& index) : index_(index) {}

  const JsModuleIndex& index() const { return index_; }

  std::optional<ZodDeclaration> find(const JsModule& module,
                                     std::string_view name);

 private:
  // First declaration start per name, and initializers already read.
  struct ModuleDeclarations {
    std::map<std::string, size_t, std::less<>> starts;
    std::map<std::string, std::optional<std::string_view>, std::less<>> read;
  };
  std::optional<std::string_view> find_in(const JsModule& module,
                                          std::string_view name);

  const JsModuleIndex& index_;
  std::map<const JsModule*, ModuleDeclarations> modules_;
};

// One lookup with a fresh finder.
std::optional<ZodDeclaration> find_zod_declaration_via_imports(
    const JsModule& module, std::string_view name, const JsModuleIndex& index);

}  // namespace railvane
