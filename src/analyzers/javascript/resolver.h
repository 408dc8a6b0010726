#pragma once
// Resolution of local import specifiers to files under the analysis root.
//
// Relative ("./x"), absolute ("/root/x") and "@/" specifiers only. Files are
// tried as written, then with the extensions .ts .tsx .js .jsx .mjs .cjs
// .json, then (for a .js/.jsx/.mjs/.cjs specifier) as the matching
// TypeScript file; a directory through its package.json "main" or its index
// file. Non-relative specifiers go through compilerOptions.paths and baseUrl
// of the nearest tsconfig.json or jsconfig.json between the importing file
// and the root. Each directory is read once and answers for every name in
// it; a directory whose real path lies outside the root holds nothing, and
// nothing outside the root is read or probed. Safe for concurrent use.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "analyzers/interface/module_records.h"

namespace railvane {

class DirectoryListings;

class ModuleResolver {
 public:
  // `root` should be canonical; nothing outside it is read. A directory
  // found in `listings` (which must outlive every call) is not read again.
  explicit ModuleResolver(std::filesystem::path root,
                          const DirectoryListings* listings = nullptr);
  ~ModuleResolver();
  ModuleResolver(const ModuleResolver&) = delete;
  ModuleResolver& operator=(const ModuleResolver&) = delete;

  const std::filesystem::path& root() const;

  // The file that `specifier`, imported by `file`, designates, in the form
  // the resolver found it (not canonical), or nothing.
  std::optional<std::filesystem::path> resolve(
      const std::filesystem::path& file, std::string_view specifier) const;

  // The canonical path of a file that resolve() gave, or nothing.
  std::optional<std::filesystem::path> real_path(
      const std::filesystem::path& file) const;

 private:
  friend SharedPath resolve_local_specifier(const std::filesystem::path& root,
                                            const std::filesystem::path& file,
                                            std::string_view specifier,
                                            const ModuleResolver& resolver);
  struct State;
  std::unique_ptr<State> state_;
};

// The canonical path of the local source file that `specifier` of the module
// `file` designates under the canonical `root`, or nothing. Package names
// and specifiers that climb above the root give nothing without asking the
// resolver; a result reached through a link leading outside the root gives
// nothing. Answers that name the same file share its path.
SharedPath resolve_local_specifier(const std::filesystem::path& root,
                                   const std::filesystem::path& file,
                                   std::string_view specifier,
                                   const ModuleResolver& resolver);

}  // namespace railvane
