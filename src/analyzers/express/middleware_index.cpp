#include "analyzers/express/middleware_index.h"

#include <algorithm>
#include <tuple>

namespace railvane::express {
namespace {

using Calls = std::vector<std::pair<uint64_t, const std::vector<std::string>*>>;

template <typename Map>
const Calls* find_calls(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Adds the names of the calls that stand before `limit`.
void add_before(const Calls* calls, uint64_t limit,
                std::set<std::string>& out) {
  if (calls == nullptr) return;
  for (const auto& [offset, names] : *calls) {
    if (offset >= limit) break;
    out.insert(names->begin(), names->end());
  }
}

}  // namespace

MiddlewareIndex::MiddlewareIndex(const std::vector<ExpressMount>& mounts) {
  // A repeat of the same (owner, path, names) adds nothing to any
  // registration after its first occurrence, so only the first is kept.
  std::set<std::tuple<const std::string&, const std::string&,
                      const std::vector<std::string>&>>
      seen;
  for (const ExpressMount& mount : mounts) {
    if (mount.target) continue;  // cross-file mounts are never middleware
    if (!seen.emplace(mount.owner, mount.path, mount.middleware).second)
      continue;
    OwnerCalls& calls = owners_[mount.owner];
    const std::pair<uint64_t, const std::vector<std::string>*> call{
        mount.offset, &mount.middleware};
    const std::string& path = mount.path;
    if (path == "/") {
      calls.everywhere.push_back(call);
    } else if (!path.empty() && path.back() == '/') {
      std::string_view scope = path;
      while (!scope.empty() && scope.back() == '/') scope.remove_suffix(1);
      calls.below[std::string(scope)].push_back(call);
      calls.exactly[path].push_back(call);
      longest_scope_ = std::max(longest_scope_, scope.size());
    } else {
      calls.at_and_below[path].push_back(call);
      longest_scope_ = std::max(longest_scope_, path.size());
    }
  }
  auto by_offset = [](const auto& a, const auto& b) {
    return a.first < b.first;
  };
  for (auto& [owner, calls] : owners_) {
    std::stable_sort(calls.everywhere.begin(), calls.everywhere.end(),
                     by_offset);
    for (auto* map : {&calls.at_and_below, &calls.below, &calls.exactly}) {
      for (auto& [path, list] : *map) {
        std::stable_sort(list.begin(), list.end(), by_offset);
      }
    }
  }
}

std::set<std::string> MiddlewareIndex::before(
    std::string_view owner, uint64_t limit,
    std::string_view target_path) const {
  std::set<std::string> out;
  auto it = owners_.find(owner);
  if (it == owners_.end()) return out;
  const OwnerCalls& calls = it->second;
  add_before(&calls.everywhere, limit, out);
  add_before(find_calls(calls.at_and_below, target_path), limit, out);
  add_before(find_calls(calls.exactly, target_path), limit, out);
  // A scope S applies below itself when S + "/" begins the target path.
  const size_t end = std::min(target_path.size(), longest_scope_ + 1);
  for (size_t i = 0; i < end; ++i) {
    if (target_path[i] != '/') continue;
    const std::string_view scope = target_path.substr(0, i);
    add_before(find_calls(calls.at_and_below, scope), limit, out);
    add_before(find_calls(calls.below, scope), limit, out);
  }
  return out;
}

}  // namespace railvane::express
