#pragma once
// Pydantic model classes found by name in a module's text, or in the local
// module that one of its imports names (one level only), and their fields.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzers/python/index.h"

namespace railvane {

// One annotated field line of a model class.
struct PydanticField {
  std::string_view name;
  std::string_view annotation;                    // trimmed
  std::optional<std::string_view> default_value;  // trimmed

  friend bool operator==(const PydanticField&, const PydanticField&) = default;
};

// The indented `name: annotation [= default]` lines of a declaration, in
// order; private names and model_config are left out.
std::vector<PydanticField> pydantic_fields(std::string_view declaration);

// Without a default (or with `...` / `Field(...`), required unless the
// annotation says Optional[ or | None.
bool pydantic_field_required(const PydanticField& field);

struct PythonDeclaration {
  std::string_view text;  // from `class` to the next top-level class or def
  uint32_t line = 1;
};

// The first top-level `class NAME(...BaseModel...):` of the source.
std::optional<PythonDeclaration> find_python_declaration(
    std::string_view source, std::string_view name);

struct FoundDeclaration {
  const PyModule* module = nullptr;  // the declaring module
  PythonDeclaration declaration;
};

// Looks class names up in a module, then through the first import that
// binds the name locally (under that local name). Remembers what it found,
// so each module's class headers are read once per finder; one finder
// serves every route of a run. Borrows the index.
class PydanticDeclarationFinder {
 public:
  explicit PydanticDeclarationFinder(const PyModuleIndex& index)
      : index_(index) {}

  std::optional<FoundDeclaration> find(const PyModule& module,
                                       std::string_view name);

 private:
  std::optional<PythonDeclaration> find_in(const PyModule& module,
                                           std::string_view name);

  struct ModuleClasses {
    // First model class header per identifier name: (start, header end).
    std::map<std::string, std::pair<size_t, size_t>, std::less<>> headers;
    std::map<std::string, std::optional<PythonDeclaration>, std::less<>> read;
  };

  const PyModuleIndex& index_;
  std::map<const PyModule*, ModuleClasses> modules_;
};

// One lookup with a fresh finder.
std::optional<FoundDeclaration> find_python_declaration_via_imports(
    const PyModule& module, std::string_view name, const PyModuleIndex& index);

}  // namespace railvane
