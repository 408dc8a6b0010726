#include "analyzers/express/local_mounts.h"

#include "analyzers/express/mounts.h"

namespace railvane::express {

namespace {

// Calls of prefixes_at for one router, at most: routers mounted many times
// on each other would otherwise multiply the walk at each level.
constexpr size_t kMaxLocalMountSteps = 1000;

std::vector<LocalMountPrefix> prefixes_at(const ExpressFileScan& scan,
                                          std::string_view owner, int depth,
                                          size_t& steps) {
  std::vector<LocalMountPrefix> out;
  if (depth < kMaxLocalMountDepth && steps++ < kMaxLocalMountSteps) {
    for (const ExpressMount& mount : scan.mounts) {
      if (mount.local_router != owner) continue;
      for (LocalMountPrefix& outer :
           prefixes_at(scan, mount.owner, depth + 1, steps)) {
        if (out.size() == kMaxLocalMountPrefixes) return out;
        outer.prefix = join_route_prefix(outer.prefix, mount.path);
        // What the mounting router runs before the mount, then the mount's
        // own middleware.
        for (const std::string& name : middleware_registered_before(
                 scan.mounts, mount.owner, mount.offset, mount.path)) {
          outer.middleware.push_back(name);
        }
        outer.middleware.insert(outer.middleware.end(),
                                mount.middleware.begin(),
                                mount.middleware.end());
        out.push_back(std::move(outer));
      }
    }
  }
  // Not mounted here (or mounted too deep, or in a cycle): served as written.
  if (out.empty()) out.push_back({});
  return out;
}

}  // namespace

std::vector<LocalMountPrefix> local_mount_prefixes(const ExpressFileScan& scan,
                                                   std::string_view owner) {
  size_t steps = 0;
  return prefixes_at(scan, owner, 0, steps);
}

}  // namespace railvane::express
