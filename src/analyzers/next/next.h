#pragma once
// The Next.js App Router analyzer: one route per HTTP method exported by an
// app/**/route.{js,ts,jsx,tsx} file, with middleware and proxy hints.

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "analyzers/interface/route_scan.h"

namespace railvane {

struct JsModule;
struct JsModuleIndex;

// True when the display path ("/" separators; a backslash is part of a
// name) starts with "app/" or "src/app/" and its last segment is route.js,
// route.ts, route.jsx or route.tsx.
bool is_app_route_file(std::string_view display_path);

// Routes sorted by path then method (bytes). `root` is not consulted. Never
// fails: unparsable route files and unreadable matchers are warnings. Route
// files are read on `threads` workers (0: one per available core); the
// result is the same for any count.
RouteScan scan_next_routes(const std::filesystem::path& root,
                           const JsModuleIndex& index, unsigned threads = 0);

// The same scan with its per-module part run by the caller: scan_module()
// once for each module, from any thread in any order, then finish(), which
// gives what scan_next_routes gives.
class NextRouteScan {
 public:
  // `modules`: the index's modules in path order. The index and the list
  // outlive the scan. Entry i may be filled in after the scan is made, but
  // before scan_module(i); the whole list before finish().
  NextRouteScan(const JsModuleIndex& index,
                std::span<const JsModule* const> modules);
  ~NextRouteScan();
  NextRouteScan(const NextRouteScan&) = delete;
  NextRouteScan& operator=(const NextRouteScan&) = delete;

  void scan_module(size_t i);
  RouteScan finish();

 private:
  const JsModuleIndex& index_;
  std::span<const JsModule* const> modules_;
  // Module i's routes and diagnostics; null for a module that is no route
  // file.
  std::vector<std::unique_ptr<RouteScan>> per_module_;
  // Whether module i is a middleware or proxy file (a byte each, so that
  // workers write apart).
  std::vector<char> interceptor_;
};

}  // namespace railvane
