/*
 * Answers which position a path holds in a fixed list, without comparing it with each path in
 * turn. The constructor builds two sorted vectors over the borrowed paths, one by hash of the text
 * and one by address. find tries the address first, since that costs no hashing, then searches the
 * hashes and confirms a candidate with same_path.
 */
#include "analyzers/tracing/module_table.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace railvane {

namespace fs = std::filesystem;

namespace {

bool has_separator_run(std::string_view text) {
  return text.find("//") != std::string_view::npos;
}

// Paths compare equal exactly when their texts are equal once each run of
// separators is read as one, so that is what is hashed.
uint64_t path_hash(const fs::path& path) {
  const std::string_view text = path.native();
  if (!has_separator_run(text)) return std::hash<std::string_view>()(text);
  std::string collapsed;
  collapsed.reserve(text.size());
  for (char c : text) {
    // "a//b///c" is hashed as "a/b/c", so both spellings get the same hash.
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  return std::hash<std::string_view>()(collapsed);
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  // Only a run of separators lets different texts name one path.
  return (has_separator_run(a.native()) || has_separator_run(b.native())) &&
         a == b;
}

PathTable::PathTable(std::vector<const fs::path*> paths)
    : paths_(std::move(paths)) {
  slots_.reserve(paths_.size());
  for (size_t i = 0; i < paths_.size(); ++i) {
    slots_.push_back({path_hash(*paths_[i]), i});
  }
  std::sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    // find's binary search needs the hashes ascending; the position only settles the order of
    // equal hashes.
    return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
  });
  by_address_.reserve(paths_.size());
  for (size_t i = 0; i < paths_.size(); ++i)
    by_address_.emplace_back(paths_[i], i);
  std::sort(by_address_.begin(), by_address_.end(), std::less<>());
}

std::optional<size_t> PathTable::find(const fs::path& path) const {
  auto held =
      std::lower_bound(by_address_.begin(), by_address_.end(), &path,
                       [](const auto& entry, const fs::path* p) {
                         return std::less<const fs::path*>()(entry.first, p);
                       });
  // Only the table's own path object is answered here; an equal path held elsewhere goes on to the
  // hash search.
  if (held != by_address_.end() && held->first == &path) return held->second;
  const uint64_t hash = path_hash(path);
  auto it = std::lower_bound(
      slots_.begin(), slots_.end(), hash,
      [](const Slot& slot, uint64_t h) { return slot.hash < h; });
  // Different paths may share a hash, so each slot with this hash is tried until a path compares
  // equal.
  for (; it != slots_.end() && it->hash == hash; ++it) {
    if (same_path(*paths_[it->position], path)) return it->position;
  }
  return std::nullopt;
}

}  // namespace railvane
