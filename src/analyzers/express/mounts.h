#pragma once
// Prefix joining and middleware applicability for Express mounts.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/express/file_scan.h"
#include "analyzers/interface/route_scan.h"

namespace railvane::express {

// A normalized path: `path` served under `prefix` ("" or "/" for the root).
std::string join_route_prefix(std::string_view prefix, std::string_view path);

// Whether a use() call of a file acts as middleware for a registration of
// `owner` at `limit` whose path, as written, is `target_path`.
bool use_applies_to(const ExpressMount& mount, std::string_view owner,
                    uint64_t limit, std::string_view target_path);

std::set<std::string> middleware_registered_before(
    const std::vector<ExpressMount>& mounts, std::string_view owner,
    uint64_t limit, std::string_view target_path);

// One middleware hint per name, in the set's order.
std::vector<DependencyHint> express_middleware_hints(
    const std::set<std::string>& names, const SourceLocation& source);

}  // namespace railvane::express
