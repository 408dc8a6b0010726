#pragma once
// The manifests of the analysis root (package.json, pyproject.toml,
// requirements.txt) and the project name they give.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.h"
#include "core/model.h"

namespace railvane {

inline constexpr size_t kProjectNameLimit = 256;

struct Manifests {
  std::string package_json;  // empty when missing or rejected
  // pyproject.toml, "\n", requirements.txt; at least the line feed.
  std::string python;
  std::vector<Diagnostic> diagnostics;  // sorted, unique
  std::string project_name;             // at most 256 characters
  size_t project_name_chars = 0;        // before cutting
};

// Reads `root`/`file_name` when it is a regular file (links are never
// followed) within the manifest budget; otherwise the empty text and at
// most one warning in `diagnostics` (none when the file is missing).
std::string read_manifest(const std::filesystem::path& root,
                          std::string_view file_name,
                          std::vector<Diagnostic>& diagnostics);

// `root` is the canonical analysis root.
Manifests read_manifests(const std::filesystem::path& root);

// The "project-name-truncated" warning.
Diagnostic project_name_truncated_warning();

}  // namespace railvane
