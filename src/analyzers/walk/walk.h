#pragma once
// The source walk: one pass over the tree below the canonical root that
// collects JavaScript/TypeScript and Python sources under the workspace
// budget, honouring hidden entries, ignore files and scan.exclude.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// One entry of a directory as the system lists it: links and entries the
// walk skips included.
struct DirectoryEntry {
  std::string name;
  unsigned char type;  // d_type; DT_UNKNOWN on some file systems
};
// A whole directory, sorted by name, without "." and "..".
using DirectoryListing = std::vector<DirectoryEntry>;

// Lists `dir` as the walk does. Null when it cannot be opened; `error`,
// when given, then holds the reason (an errno value).
std::shared_ptr<const DirectoryListing> list_directory(
    const std::filesystem::path& dir, int* error = nullptr);

// The entry `name` of `listing`, or null.
const DirectoryEntry* find_directory_entry(const DirectoryListing& listing,
                                           std::string_view name);

// The listings of the directories a walk read completely, by their path (the
// canonical root joined with the path below it), so that others need not
// read them again. Filled while the walk goes on; safe for concurrent use.
class DirectoryListings {
 public:
  void add(std::string dir, std::shared_ptr<const DirectoryListing> listing);
  // Null when the walk has not read `dir` (yet).
  std::shared_ptr<const DirectoryListing> find(std::string_view dir) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const DirectoryListing>, Hash,
                     std::equal_to<>>
      by_dir_;
};

// Whether a file name has a source extension, and which list it joins.
enum class SourceKind { None, JavaScript, Python };
SourceKind source_kind(std::string_view file_name);

// Hands over sources while the walk goes on: each call gets the files of
// one kind newly counted against the budget, in walk order, with the sizes
// they were counted at, on the walking thread. Every file of the final
// lists is handed over once; a walk that fails has handed over some of
// them.
using SourceFilesFound = std::function<void(
    SourceKind kind, std::span<const std::filesystem::path> paths,
    std::span<const uint64_t> sizes)>;

// Walks `root` (canonical) on the calling thread. Links, FIFOs, sockets
// and devices are never opened. `exclude` is matched against each file's
// root-relative display path. The only failure is the workspace budget.
// With `listings`, the raw listing of each directory read goes there.
Result<SourceWalk, AnalysisError> walk_sources(
    const std::filesystem::path& root, const std::optional<GlobSet>& exclude,
    const SourceFilesFound& files_found = {},
    DirectoryListings* listings = nullptr);

}  // namespace railvane
