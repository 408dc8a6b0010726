#pragma once
// One module's Express registrations: route calls and use() calls on the
// names it binds, in source order. Prefixes are joined elsewhere.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/express/bindings.h"
#include "analyzers/text/line_index.h"
#include "core/model.h"

namespace railvane {
struct JsModule;
struct JsModuleIndex;
}  // namespace railvane

namespace railvane::express {

class ModuleFacts;

struct ExpressRouteCall {
  std::string owner;   // receiver name, bound in this file
  std::string method;  // as written: "get", ..., "all"
  std::string path;    // normalized, or the "/~" form of a regex literal
  std::vector<std::string> middleware;  // everything before the handler
  std::vector<std::string> handler_symbols;
  std::vector<std::string> inline_handlers;
  uint64_t offset = 0;
};

struct ExpressMount {
  std::string owner;
  std::string path;  // literal path of the first argument, or "/"
  std::vector<std::string> middleware;
  // The local module whose router is mounted; absent for plain middleware,
  // for routers of the same file and for anything unresolved.
  std::optional<std::filesystem::path> target;
  uint64_t offset = 0;  // start of the call's match (the receiver)
  // The router of the same file that is mounted (its name); empty when the
  // mount is of another kind. Not among `middleware`.
  std::string local_router;
};

struct ExpressFileScan {
  LineIndex line_index;
  std::vector<ExpressRouteCall> routes;  // ascending offset
  std::vector<ExpressMount> mounts;      // ascending offset
  const JsModule* module = nullptr;      // the index outlives the scan
  bool has_app = false;
  // A mount whose path could not be read: the routers the file imports
  // may be mounted by it.
  bool has_dynamic_mount = false;
};

ExpressFileScan scan_express_file(const JsModule& module,
                                  const JsModuleIndex& index,
                                  const ExpressBindings& bindings,
                                  std::vector<Diagnostic>& diagnostics);
// The same with module answers shared across the files of one scan.
ExpressFileScan scan_express_file(const JsModule& module,
                                  const JsModuleIndex& index,
                                  const ExpressBindings& bindings,
                                  std::vector<Diagnostic>& diagnostics,
                                  ModuleFacts& facts);

Diagnostic express_dynamic_path_diagnostic(const JsModule& module,
                                           uint64_t offset,
                                           const LineIndex& line_index);

}  // namespace railvane::express
