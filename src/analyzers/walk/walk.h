#pragma once
// The source walk: one pass over the tree below the canonical root that
// collects JavaScript/TypeScript and Python sources under the workspace
// budget, honouring hidden entries, ignore files and scan.exclude.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyzers/interface/analysis_error.h"
#include "analyzers/walk/glob.h"
#include "core/limits.h"
#include "core/model.h"
#include "core/result.h"

namespace railvane {

// A file below a directory of one of these names is never a source.
inline constexpr std::array<std::string_view, 6> kSkippedDirectoryNames = {
    ".git", "venv", ".venv", "target", "__pycache__", "node_modules"};

struct SourceWalk {
  // Full paths (the canonical root joined with the path below it), sorted
  // component by component.
  std::vector<std::filesystem::path> js_files;
  std::vector<std::filesystem::path> python_files;
  // "source-discovery" warnings, sorted, without duplicates.
  std::vector<Diagnostic> diagnostics;
};

// Hands over JavaScript/TypeScript files while the walk goes on: each call
// gets the files newly counted against the budget, in walk order, on the
// walking thread. Every file of the final list is handed over once; a walk
// that fails has handed over some of them.
using SourceFilesFound =
    std::function<void(std::span<const std::filesystem::path>)>;

// Walks `root` (canonical) on the calling thread. Links, FIFOs, sockets
// and devices are never opened. `exclude` is matched against each file's
// root-relative display path. The only failure is the workspace budget.
Result<SourceWalk, AnalysisError> walk_sources(
    const std::filesystem::path& root, const std::optional<GlobSet>& exclude,
    const SourceFilesFound& js_files_found = {});

// Whether a file name has a source extension, and which list it joins.
enum class SourceKind { None, JavaScript, Python };
SourceKind source_kind(std::string_view file_name);

}  // namespace railvane
