#pragma once
// Import resolution for the index builder: resolve_python_module, and
// PyModuleResolver, which remembers the canonical form of every probed path
// so that the modules of a run share the file-system look-ups.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analyzers/interface/module_records.h"
#include "analyzers/walk/walk.h"

namespace railvane {

// The local file that an import denotes: `module` as written (leading dots
// for a relative import), `name` the name imported from it (none for a plain
// `import`). `root` is the canonical analysis root; the result is a
// canonical path under it, or none.
std::optional<std::filesystem::path> resolve_python_module(
    const std::filesystem::path& root, const std::filesystem::path& file,
    std::string_view module, std::optional<std::string_view> name);

// The first candidate that exists and whose canonical form lies under the
// canonical `root`, in that canonical form.
std::optional<std::filesystem::path> first_candidate_under_root(
    const std::vector<std::filesystem::path>& candidates,
    const std::filesystem::path& root);

struct PyResolution {
  // Canonical, under the root; one block per file for every import of a
  // run that resolves to it.
  SharedPath path;
  // The imported name is itself a module (`{name}.py` or
  // `{name}/__init__.py` of the package), not a member of one.
  bool submodule = false;
};

// resolve_python_module, remembered. Safe for concurrent use.
class PyModuleResolver {
 public:
  // `root` should be canonical. `listings` (borrowed), when given, answers
  // for the directories the walk listed, which are not read again.
  explicit PyModuleResolver(std::filesystem::path root,
                            const DirectoryListings* listings = nullptr);
  ~PyModuleResolver();
  PyModuleResolver(const PyModuleResolver&) = delete;
  PyModuleResolver& operator=(const PyModuleResolver&) = delete;

  // As resolve_python_module.
  std::optional<PyResolution> resolve(
      const std::filesystem::path& file, std::string_view module,
      std::optional<std::string_view> name) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace railvane
