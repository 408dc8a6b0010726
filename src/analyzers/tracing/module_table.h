#pragma once
// The modules of an index found by path in one hash probe. Routes look
// modules up thousands of times; the index's ordered map pays a dozen
// component-by-component path compares for each look-up.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace railvane {

// Distinct paths by their position in the order they were added. Paths are
// equal exactly as std::filesystem::path compares them. Borrows the paths;
// read-only once built, so any number of threads may look up at once.
class PathTable {
 public:
  PathTable() = default;
  // `paths` each distinct; position i answers for *paths[i].
  explicit PathTable(std::vector<const std::filesystem::path*> paths);

  std::optional<size_t> find(const std::filesystem::path& path) const;
  size_t size() const { return paths_.size(); }

 private:
  struct Slot {
    uint64_t hash;
    size_t position;
  };
  std::vector<const std::filesystem::path*> paths_;
  std::vector<Slot> slots_;  // ascending by hash, then position
};

// The entries of an index's module map, numbered in map order (a module's
// number stands for it in per-module tables).
template <typename Module>
class ModuleTable {
 public:
  using Entry = std::pair<const std::filesystem::path, Module>;

  explicit ModuleTable(const std::map<std::filesystem::path, Module>& modules) {
    std::vector<const std::filesystem::path*> paths;
    entries_.reserve(modules.size());
    paths.reserve(modules.size());
    for (const Entry& entry : modules) {
      entries_.push_back(&entry);
      paths.push_back(&entry.first);
    }
    paths_ = PathTable(std::move(paths));
  }

  // The number of the module at `path`, or none.
  std::optional<size_t> number(const std::filesystem::path& path) const {
    return paths_.find(path);
  }
  const Entry* find(const std::filesystem::path& path) const {
    std::optional<size_t> n = paths_.find(path);
    return n ? entries_[*n] : nullptr;
  }
  const Entry& entry(size_t number) const { return *entries_[number]; }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<const Entry*> entries_;
  PathTable paths_;
};

}  // namespace railvane
