/*
 * Groups a module's use() calls by owner and path scope once, so that the middleware ahead of a
 * registration is found by a few map lookups and binary searches. The constructor files each call
 * under its scope, then sorts each group by offset and lays its names end to end in one shared
 * vector. A lookup probes the groups its target path can match and returns prefixes of those
 * vectors, which before() flattens into a set.
 */
#include "analyzers/express/middleware_index.h"

#include <algorithm>
#include <tuple>

namespace railvane::express {
namespace {

template <typename Map>
const auto* find_calls(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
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
    // The tuple holds references but compares by value, so no strings are copied. Keeping the
    // first repeat relies on mounts arriving in ascending offset: a later one would hide the name
    // from registrations between the two.
    if (!seen.emplace(mount.owner, mount.path, mount.middleware).second)
      continue;
    OwnerCalls& calls = owners_[mount.owner];
    const std::pair<uint64_t, const std::vector<std::string>*> call{
        mount.offset, &mount.middleware};
    auto push = [&](Calls& list) { list.calls.push_back(call); };
    const std::string& path = mount.path;
    if (path == "/") {
      push(calls.everywhere);
    } else if (!path.empty() && path.back() == '/') {
      std::string_view scope = path;
      while (!scope.empty() && scope.back() == '/') scope.remove_suffix(1);
      // A call on "/api/" lands in below["/api"] and exactly["/api/"], so it matches "/api/users"
      // and "/api/" but not "/api".
      push(calls.below[std::string(scope)]);
      push(calls.exactly[path]);
      longest_scope_ = std::max(longest_scope_, scope.size());
    } else {
      push(calls.at_and_below[path]);
      longest_scope_ = std::max(longest_scope_, path.size());
    }
  }
  auto by_offset = [](const auto& a, const auto& b) {
    return a.first < b.first;
  };
  auto finish = [&](Calls& list) {
    std::stable_sort(list.calls.begin(), list.calls.end(), by_offset);
    auto names = std::make_shared<std::vector<std::string>>();
    for (const auto& [offset, call_names] : list.calls) {
      names->insert(names->end(), call_names->begin(), call_names->end());
      list.offsets.push_back(offset);
      list.ends.push_back(names->size());
    }
    list.names = std::move(names);
  };
  for (auto& [owner, calls] : owners_) {
    finish(calls.everywhere);
    for (auto* map : {&calls.at_and_below, &calls.below, &calls.exactly}) {
      for (auto& [path, list] : *map) finish(list);
    }
  }
}

std::vector<HintNameRun> MiddlewareIndex::runs_before(
    std::string_view owner, uint64_t limit,
    std::string_view target_path) const {
  std::vector<HintNameRun> out;
  auto it = owners_.find(owner);
  if (it == owners_.end()) return out;
  const OwnerCalls& calls = it->second;
  // The names of the calls that stand before `limit`.
  auto add_before = [&](const Calls* list) {
    if (list == nullptr) return;
    // A call at `limit` itself is excluded. With offsets 10, 40, 90 holding 1, 2 and 1 names, ends
    // is 1, 3, 4; limit 90 takes two calls, hence three names.
    const size_t taken = static_cast<size_t>(
        std::lower_bound(list->offsets.begin(), list->offsets.end(), limit) -
        list->offsets.begin());
    if (taken == 0 || list->ends[taken - 1] == 0) return;
    // Runs of one group share the same vector and differ only in count; add_middleware_runs keys
    // its progress on that vector's address.
    out.push_back(HintNameRun{list->names, list->ends[taken - 1]});
  };
  add_before(&calls.everywhere);
  add_before(find_calls(calls.at_and_below, target_path));
  add_before(find_calls(calls.exactly, target_path));
  // A scope S applies below itself when S + "/" begins the target path.
  const size_t end = std::min(target_path.size(), longest_scope_ + 1);
  // For "/api/users" the scopes tried are "" and "/api". A target of "/api/" can yield the same
  // call through both `exactly` and `below`, so runs may repeat names.
  for (size_t i = 0; i < end; ++i) {
    if (target_path[i] != '/') continue;
    const std::string_view scope = target_path.substr(0, i);
    add_before(find_calls(calls.at_and_below, scope));
    add_before(find_calls(calls.below, scope));
  }
  return out;
}

std::set<std::string> MiddlewareIndex::before(
    std::string_view owner, uint64_t limit,
    std::string_view target_path) const {
  std::set<std::string> out;
  for (const HintNameRun& run : runs_before(owner, limit, target_path)) {
    out.insert(run.names->begin(), run.names->begin() + run.count);
  }
  return out;
}

}  // namespace railvane::express
