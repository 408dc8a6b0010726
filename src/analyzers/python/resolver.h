#pragma once
// Import resolution for the index builder: resolve_python_module with the
// canonical form of every probed path remembered, so that the modules of a
// run share the file-system look-ups. Safe for concurrent use.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace railvane {

struct PyResolution {
  std::filesystem::path path;  // canonical, under the root
  // The imported name is itself a module (`{name}.py` or
  // `{name}/__init__.py` of the package), not a member of one.
  bool submodule = false;
};

class PyModuleResolver {
 public:
  // `root` should be canonical.
  explicit PyModuleResolver(std::filesystem::path root);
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
