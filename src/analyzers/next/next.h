#pragma once
// The Next.js App Router analyzer: one route per HTTP method exported by an
// app/**/route.{js,ts,jsx,tsx} file, with middleware and proxy hints.

#include <filesystem>
#include <string_view>

#include "analyzers/interface/route_scan.h"

namespace railvane {

struct JsModuleIndex;

// True when the display path (either separator) starts with "app/" or
// "src/app/" and its last segment is route.js, route.ts, route.jsx or
// route.tsx.
bool is_app_route_file(std::string_view display_path);

// Routes sorted by path then method (bytes). `root` is not consulted. Never
// fails: unparsable route files and unreadable matchers are warnings. Route
// files are read on `threads` workers (0: one per hardware thread); the
// result is the same for any count.
RouteScan scan_next_routes(const std::filesystem::path& root,
                           const JsModuleIndex& index, unsigned threads = 0);

}  // namespace railvane
