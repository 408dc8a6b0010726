/*
 * Walks both paths in step and stops at the first mismatch; equal paths and an empty prefix match.
 */
#include "cli/path_prefix.h"

namespace railvane {

bool starts_with_components(const std::filesystem::path& path,
                            const std::filesystem::path& prefix) {
  auto it = path.begin();
  for (const std::filesystem::path& component : prefix) {
    if (it == path.end() || *it != component) return false;
    ++it;
  }
  return true;
}

}  // namespace railvane
