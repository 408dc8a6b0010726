#pragma once
// Depends(...) / Security(...) targets, resolved through a module's imports
// to the file and function that define them.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analyzers/python/index.h"

namespace railvane {

struct DependencyTarget {
  std::filesystem::path file;
  std::string function;

  friend bool operator==(const DependencyTarget&,
                         const DependencyTarget&) = default;
  friend bool operator<(const DependencyTarget& a, const DependencyTarget& b) {
    if (int c = a.file.compare(b.file); c != 0) return c < 0;
    return a.function < b.function;
  }
};

// Dependency name (last dotted segment as written) to its definition, when
// found. Merges keep the entry already present.
using DependencyMap =
    std::map<std::string, std::optional<DependencyTarget>, std::less<>>;

// Adds the entries of `from` that `into` lacks.
void merge_dependencies(DependencyMap& into, const DependencyMap& from);

// The targets of every Depends(...) and Security(...) in `text`.
DependencyMap depends_targets(const PyModule& module, std::string_view text);

std::pair<std::string, std::optional<DependencyTarget>> resolve_depends_target(
    const PyModule& module, std::string_view target);

// Module-level dependency aliases of one module, `SessionDep =
// Annotated[Session, Depends(get_db)]`: alias name -> the dependencies its
// Annotated[...] declares, resolved in that module.
using DependencyAliases = std::map<std::string, DependencyMap, std::less<>>;
DependencyAliases dependency_aliases(const PyModule& module);

// The aliases of each module, read once per module. One cache per thread.
class DependencyAliasCache {
 public:
  explicit DependencyAliasCache(const PyModuleIndex& index) : index_(index) {}

  const DependencyAliases& of(const PyModule& module);
  // The dependencies of the alias that `name` denotes in `module`: its own
  // alias, or one an import binds from a module of the index.
  const DependencyMap* find(const PyModule& module, std::string_view name);

 private:
  const PyModuleIndex& index_;
  std::map<const PyModule*, DependencyAliases> modules_;
};

// Hashes a path as its == compares it (component by component), for the
// tables asked about every import of every module.
struct PathHash {
  size_t operator()(const std::filesystem::path& path) const {
    return std::filesystem::hash_value(path);
  }
};

// The aliases of every module of an index, each read once up front (on
// workers), then only read, by any number of threads.
class DependencyAliasTable {
 public:
  // The aliases of the module at `path` of the index, as
  // dependency_aliases gives them; not safe for concurrent use.
  void add(const std::filesystem::path& path, const PyModule& module,
           DependencyAliases aliases);
  // As DependencyAliasCache::find, for the index the table was filled from.
  const DependencyMap* find(const PyModule& module,
                            std::string_view name) const;
  // Whether any name of `module` (its own or one it imports) may denote an
  // alias; when not, find answers none for every name.
  bool reaches_any(const PyModule& module) const;

 private:
  const DependencyAliases* of(const std::filesystem::path& path) const;
  const DependencyAliases* of(const PyModule& module) const;

  // Only the modules that declare an alias, by path: few in most projects,
  // and asked for every import of every module, so hashed.
  std::unordered_map<std::filesystem::path, DependencyAliases, PathHash>
      modules_;
  std::map<const PyModule*, const DependencyAliases*> by_module_;
};

// The targets of parameters annotated with a dependency alias in `text`
// (`session: SessionDep`), each resolved where its alias is written.
DependencyMap alias_depends_targets(const PyModule& module,
                                    std::string_view text,
                                    DependencyAliasCache& aliases);
DependencyMap alias_depends_targets(const PyModule& module,
                                    std::string_view text,
                                    const DependencyAliasTable& aliases);

// A module's functions by name -> the dependencies found in that
// function's def blocks, those written through a dependency alias included.
using FunctionDependencies = std::map<std::string, DependencyMap>;

// The dependencies of each function of one module that has some, for a
// caller that reads modules as it needs them; the aliases of every module
// must be in the table first.
FunctionDependencies function_dependencies(const PyModule& module,
                                           const DependencyAliasTable& aliases);

}  // namespace railvane
