#pragma once
// Named Zod schemas: the initializer of a `const` declaration (or of the
// default export) in a module, or where one of its imports leads, through
// re-exports and barrels.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/text/occurrences.h"
#include "analyzers/text/paren_index.h"
#include "analyzers/tracing/module_table.h"

namespace railvane {

// The trimmed initializer of the first `const NAME =` (optionally exported)
// in the source. It ends at a ";" or line feed at bracket depth 0, except a
// line feed before a line that continues a member chain ("." or "?.").
std::optional<std::string_view> find_zod_declaration(std::string_view source,
                                                     std::string_view name);

struct ZodDeclaration {
  const JsModule* module = nullptr;  // the declaring module
  std::string_view initializer;      // a slice of its code (ZodSourceIndex)
  // The name declared there (an import may bind it under another);
  // empty for a default export of an expression.
  std::string declared_name;
};

// Indexes over one module's code, built on its first use, so that the
// many slices read from it (unterminated declarations run to its end) are
// not each scanned whole. The code is the source with comments and the
// bodies of regular expression literals blanked, where the parse found
// them: a quote or bracket in either is no code.
struct ZodSourceIndex {
  explicit ZodSourceIndex(const JsModule& module);

 private:
  std::unique_ptr<const std::string> code_;  // stays put when moved

 public:
  std::string_view source;  // the code
  ParenIndex parens;
  std::vector<Occurrences> transform_calls;  // one per kZodTransformCalls

  bool holds(std::string_view slice) const;
  // has_zod_runtime_transform of a slice the source holds.
  bool transforms(std::string_view slice) const;
};

// Each name's initializer in one module.
using ZodInitializers = std::map<std::string, std::string_view, std::less<>>;

// What the Zod readers of one index share across threads: its modules by
// path, and what each module's text was read to hold, each read once for
// all of them. Borrows the table, and the text definitions when given (the
// tracers read the same ones).
struct ZodSharedReadings {
  using Definitions = ModuleMemo<JsModule, JsTextDefinitions>;
  explicit ZodSharedReadings(const ModuleTable<JsModule>& table,
                             const Definitions* shared_definitions = nullptr)
      : modules(table),
        declarations(table),
        sources(table),
        own_definitions(table),
        definitions(shared_definitions ? *shared_definitions
                                       : own_definitions) {}

  // The module's code, read once; declarations and schemas are slices of it.
  const ZodSourceIndex& source(const JsModule& module) const;
  // The declarations of the module's text, read once for the many handler
  // names looked up in it.
  const JsTextDefinitions& text_definitions(const JsModule& module) const;

  const ModuleTable<JsModule>& modules;
  ModuleMemo<JsModule, ZodInitializers> declarations;
  ModuleMemo<JsModule, ZodSourceIndex> sources;
  Definitions own_definitions;  // unused when borrowed
  const Definitions& definitions;
};

// Looks names up in a module, then through the first import that binds the
// name locally (exports.h). Remembers what it read, so a module is scanned once
// however often it is asked for. Borrows the index, and `shared` when given
// (else it makes readings of its own).
class ZodDeclarationFinder {
 public:
  explicit ZodDeclarationFinder(const JsModuleIndex& index,
                                const ZodSharedReadings* shared = nullptr);
  ~ZodDeclarationFinder();
  ZodDeclarationFinder(const ZodDeclarationFinder&) = delete;
  ZodDeclarationFinder& operator=(const ZodDeclarationFinder&) = delete;

  const JsModuleIndex& index() const { return index_; }
  const ZodSharedReadings& shared() const { return shared_; }
  // The module at `path`, or null.
  const JsModule* module_at(const std::filesystem::path& path) const;

  std::optional<ZodDeclaration> find(const JsModule& module,
                                     std::string_view name);

 private:
  struct Own;

  std::optional<ZodDeclaration> look_up(const JsModule& module,
                                        std::string_view name, int hops);
  std::optional<std::string_view> find_in(const JsModule& module,
                                          std::string_view name);

  const JsModuleIndex& index_;
  const std::unique_ptr<const Own> own_;
  const ZodSharedReadings& shared_;
  std::map<const JsModule*,
           std::map<std::string, std::optional<ZodDeclaration>, std::less<>>>
      found_;
};

// One lookup with a fresh finder; the initializer is a slice of the
// declaring module's source.
std::optional<ZodDeclaration> find_zod_declaration_via_imports(
    const JsModule& module, std::string_view name, const JsModuleIndex& index);

}  // namespace railvane
