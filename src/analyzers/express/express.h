#pragma once
// The Express route analyzer: routes registered on Express applications and
// routers, with router mounts across local files expanded into prefixes and
// the middleware registered before each handler attached as hints.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/interface/route_scan.h"

namespace railvane {

struct JsModule;
struct JsModuleIndex;

// Every route of the index's Express files, sorted by path then method
// (bytes). `root` is not consulted; paths come from the index. Never fails:
// computed paths, unresolved mounts and the expansion budget are warnings.
// Files are read on `threads` workers (0: one per available core); the
// result is the same for any count.
RouteScan scan_express_routes(const std::filesystem::path& root,
                              const JsModuleIndex& index, unsigned threads = 0);

// The same scan with its per-module part run by the caller: for each i,
// bind_module(i) and later scan_module(i), from any thread in any order,
// then finish(), which gives what scan_express_routes gives. A module's scan
// reads the bindings of the modules it imports, so it waits for any of them
// still being worked out: the caller runs the bindings of every module
// before any scan where it can.
class ExpressRouteScan {
 public:
  // `modules`: the index's modules in path order. The index and the list
  // outlive the scan. Entry i may be filled in after the scan is made, but
  // before bind_module(i); the whole list before any scan_module() or
  // finish().
  ExpressRouteScan(const JsModuleIndex& index,
                   std::span<const JsModule* const> modules);
  ~ExpressRouteScan();
  ExpressRouteScan(const ExpressRouteScan&) = delete;
  ExpressRouteScan& operator=(const ExpressRouteScan&) = delete;

  void bind_module(size_t i);
  void scan_module(size_t i);
  RouteScan finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hint for middleware `name` registered before the handler at `source`.
DependencyHint express_middleware_hint(std::string_view name,
                                       const SourceLocation& source);

// The names of a route's middleware runs in byte order, without repeats.
std::vector<const std::string*> middleware_run_names(
    const std::vector<HintNameRun>& runs);

}  // namespace railvane
