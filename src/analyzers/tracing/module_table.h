#pragma once
// The modules of an index found by path in one hash probe. Routes look
// modules up thousands of times; the index's ordered map pays a dozen
// component-by-component path compares for each look-up.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzers/dependency_inference/local_deps.h"
#include "core/once_slot.h"

namespace railvane {

// a == b for paths, mostly by comparing their texts alone.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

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
  // The table's own paths by address: a caller that holds one (a step kept
  // for replay names its module so) is answered without hashing its text.
  std::vector<std::pair<const std::filesystem::path*, size_t>> by_address_;
};

// The entries of an index's module map, numbered in map order (a module's
// number stands for it in per-module tables). Borrows the map.
template <typename Module>
class ModuleTable {
 public:
  using Entry = std::pair<const std::filesystem::path, Module>;

  explicit ModuleTable(const std::map<std::filesystem::path, Module>& modules) {
    std::vector<const std::filesystem::path*> paths;
    entries_.reserve(modules.size());
    paths.reserve(modules.size());
    by_address_.reserve(modules.size());
    for (const Entry& entry : modules) {
      by_address_.emplace_back(&entry.second, entries_.size());
      entries_.push_back(&entry);
      paths.push_back(&entry.first);
    }
    paths_ = PathTable(std::move(paths));
    std::sort(by_address_.begin(), by_address_.end(), std::less<>());
  }

  // The number of the module at `path`, or none.
  std::optional<size_t> number(const std::filesystem::path& path) const {
    return paths_.find(path);
  }
  // The number of a module of the map, by its address.
  std::optional<size_t> number_of(const Module& module) const {
    auto it =
        std::lower_bound(by_address_.begin(), by_address_.end(), &module,
                         [](const auto& held, const Module* m) {
                           return std::less<const Module*>()(held.first, m);
                         });
    if (it == by_address_.end() || it->first != &module) return std::nullopt;
    return it->second;
  }
  const Entry* find(const std::filesystem::path& path) const {
    std::optional<size_t> n = paths_.find(path);
    return n ? entries_[*n] : nullptr;
  }
  const Entry& entry(size_t number) const { return *entries_[number]; }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<const Entry*> entries_;
  std::vector<std::pair<const Module*, size_t>> by_address_;  // ascending
  PathTable paths_;
};

// The display paths of a table's modules, in table order.
template <typename Module>
std::vector<std::string_view> module_display_paths(
    const ModuleTable<Module>& modules) {
  std::vector<std::string_view> paths;
  paths.reserve(modules.size());
  for (size_t i = 0; i < modules.size(); ++i) {
    paths.push_back(modules.entry(i).second.display_path);
  }
  return paths;
}

// The local dependency names of a table's modules, made once for every
// thread: by the first to ask, or ahead of the routes by make(). Each
// tracer that made its own spent that time again on its first route.
template <typename Module>
class TableLocalNames {
 public:
  explicit TableLocalNames(const ModuleTable<Module>& modules)
      : modules_(modules) {}

  const LocalDependencyNames& get() const {
    std::call_once(once_,
                   [&] { names_.emplace(module_display_paths(modules_)); });
    return *names_;
  }
  void make() const { (void)get(); }

 private:
  const ModuleTable<Module>& modules_;
  mutable std::once_flag once_;
  mutable std::optional<LocalDependencyNames> names_;
};

// One value per module of a table, made from the module on first use by
// whichever thread asks (see OnceSlot), then read by every thread.
template <typename Module, typename Value>
class ModuleMemo {
 public:
  explicit ModuleMemo(const ModuleTable<Module>& modules)
      : modules_(modules), slots_(modules.size()) {}

  // The value for `module`, an entry of the table, made by make(module)
  // when none is held yet. A module outside the table is a fault of the
  // caller: it throws std::out_of_range.
  template <class Make>
  const Value& get(const Module& module, Make&& make) const {
    std::optional<size_t> n = modules_.number_of(module);
    if (!n) throw std::out_of_range("module outside the module table");
    return slots_[*n].get([&] { return make(module); });
  }

 private:
  const ModuleTable<Module>& modules_;
  std::vector<OnceSlot<Value>> slots_;
};

}  // namespace railvane
