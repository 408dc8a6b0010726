#pragma once
// The Express route analyzer: routes registered on Express applications and
// routers, with router mounts across local files expanded into prefixes and
// the middleware registered before each handler attached as hints.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/interface/route_scan.h"

namespace railvane {

struct JsModuleIndex;

// Every route of the index's Express files, sorted by path then method
// (bytes). `root` is not consulted; paths come from the index. Never fails:
// computed paths, unresolved mounts and the expansion budget are warnings.
// Files are read on `threads` workers (0: one per hardware thread); the
// result is the same for any count.
RouteScan scan_express_routes(const std::filesystem::path& root,
                              const JsModuleIndex& index, unsigned threads = 0);

// The hint for middleware `name` registered before the handler at `source`.
DependencyHint express_middleware_hint(std::string_view name,
                                       const SourceLocation& source);

// The names of a route's middleware runs in byte order, without repeats.
std::vector<const std::string*> middleware_run_names(
    const std::vector<HintNameRun>& runs);

}  // namespace railvane
