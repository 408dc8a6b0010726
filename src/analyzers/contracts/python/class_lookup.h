#pragma once
// Top-level classes and `Annotated[...]` aliases found by name where real
// projects keep them: in the module itself, through the import that binds
// the name (re-exports of a package's __init__.py followed), through star
// imports, and as `module.Name` after `from app import module`. A class is a
// Pydantic model or an Enum when one of its bases is, followed through the
// same lookup.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analyzers/contracts/python/pydantic.h"
#include "analyzers/python/index.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

// How many imports one lookup follows, and how many bases deep a class is
// followed to its model or enum root.
inline constexpr int kPythonLookupHops = 8;
inline constexpr int kPythonBaseDepth = 16;
// Fields of one model, its bases' included.
inline constexpr size_t kPythonFieldLimit = 1000;

enum class PythonClassKind { Model, Enum, Other };

struct PythonClass {
  const PyModule* module = nullptr;  // the declaring module
  std::string name;
  // From `class` to the next top-level class or def.
  std::string_view text;
  size_t body = 0;  // offset in `text` just past the header's ":"
  uint32_t line = 1;
  // Positional bases as written (`Generic[T]` too); keywords such as
  // `table=True` are left out.
  std::vector<std::string_view> bases;
};

// A type under a name at module level (`Name: TypeAlias = ...` too):
// `Name = Annotated[...]`, or a union of types (`Name = A | B`,
// parenthesized or not, or `Name = Union[...]`).
struct AnnotatedAlias {
  const PyModule* module = nullptr;
  // The whole `Annotated[...]` or `Union[...]` text, or the names joined by
  // `|` (inside the parentheses).
  std::string_view annotation;
};

// A model field with the class that declares it: an inherited field is
// read in its base's module.
struct ModelField {
  const PythonClass* owner = nullptr;
  PydanticField field;
};

// What a finder reads of a module's text: the top-level class or alias of
// one name, and those of every name of a module.
struct PythonDeclaration;
struct PythonModuleDeclarations;

// The declarations of every module of a table, each read once for all the
// finders that share them, on any thread. Borrows the table.
class PythonDeclarationMemo {
 public:
  explicit PythonDeclarationMemo(const ModuleTable<PyModule>& table);
  ~PythonDeclarationMemo();
  PythonDeclarationMemo(const PythonDeclarationMemo&) = delete;
  PythonDeclarationMemo& operator=(const PythonDeclarationMemo&) = delete;

  const PythonModuleDeclarations& of(const PyModule& module) const;

 private:
  ModuleMemo<PyModule, PythonModuleDeclarations> modules_;
};

// Remembers what it read of each module (class headers, aliases, lookups),
// so one finder serves every route of a worker; every answer depends only
// on the index, never on the lookups made before. Borrows the index, and
// `shared` when given (else it reads the modules itself).
class PythonClassFinder {
 public:
  explicit PythonClassFinder(const PyModuleIndex& index,
                             const PythonDeclarationMemo* shared = nullptr);
  ~PythonClassFinder();
  PythonClassFinder(const PythonClassFinder&) = delete;
  PythonClassFinder& operator=(const PythonClassFinder&) = delete;

  // The class that `name` denotes in `module`; `a.B` is B of the module
  // that `a` binds, or else B as `module` sees it.
  const PythonClass* find_class(const PyModule& module, std::string_view name);
  std::optional<AnnotatedAlias> find_alias(const PyModule& module,
                                           std::string_view name);

  PythonClassKind kind(const PythonClass& cls);
  // The model's fields: its bases' first, in the order Pydantic collects
  // them (the last base first), each overridden in place by a later
  // declaration of the same name, then its own.
  const std::vector<ModelField>& fields(const PythonClass& cls);

 private:
  using Definition = PythonDeclaration;

  const Definition* locate(const PyModule& module, std::string_view name,
                           int hops);
  const PythonModuleDeclarations& definitions(const PyModule& module);
  PythonClassKind kind_at(const PythonClass& cls, int depth);
  const std::vector<ModelField>& fields_at(const PythonClass& cls, int depth);

  const PyModuleIndex& index_;
  const PythonDeclarationMemo* shared_;
  std::map<const PyModule*, std::unique_ptr<PythonModuleDeclarations>>
      modules_;  // when nothing is shared
  std::map<std::tuple<const PyModule*, std::string, int>, const Definition*,
           std::less<>>
      located_;
  std::map<std::pair<const PythonClass*, int>, PythonClassKind> kinds_;
  std::map<std::pair<const PythonClass*, int>, std::vector<ModelField>> fields_;
};

}  // namespace railvane
