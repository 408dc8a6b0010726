#pragma once
// Routers defined and mounted in the same file: the prefixes their routes
// are served under, as for routers mounted from another file.

#include <string>
#include <string_view>
#include <vector>

#include "analyzers/express/file_scan.h"

namespace railvane::express {

// Mounts of one router followed through routers of the same file, at most.
inline constexpr int kMaxLocalMountDepth = 8;
// Prefixes of one router, at most.
inline constexpr size_t kMaxLocalMountPrefixes = 64;

struct LocalMountPrefix {
  std::string prefix;  // "" for a router not mounted in its file
  // What runs before the routes: middleware registered before each mount
  // and given to it, outermost mount first.
  std::vector<std::string> middleware;
};

// Where the file serves the routes of `owner`: once at "" when no mount of
// the file names it, else once under each mount (a router mounted on a
// router of the same file under each of that one's prefixes).
std::vector<LocalMountPrefix> local_mount_prefixes(const ExpressFileScan& scan,
                                                   std::string_view owner);

}  // namespace railvane::express
