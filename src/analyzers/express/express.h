#pragma once
// The Express route analyzer: routes registered on Express applications and
// routers, with router mounts across local files expanded into prefixes and
// the middleware registered before each handler attached as hints.

#include <filesystem>

#include "analyzers/interface/route_scan.h"

namespace railvane {

struct JsModuleIndex;

// Every route of the index's Express files, sorted by path then method
// (bytes). `root` is not consulted; paths come from the index. Never fails:
// computed paths, unresolved mounts and the expansion budget are warnings.
RouteScan scan_express_routes(const std::filesystem::path& root,
                              const JsModuleIndex& index);

}  // namespace railvane
