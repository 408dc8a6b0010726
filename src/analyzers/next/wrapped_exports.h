#pragma once
// Method exports written as a call of a wrapper, as App Router code writes
// them: `export const GET = withWorkspace(async (ctx) => {...}, {...})`.

#include <cstdint>

#include "analyzers/interface/route_scan.h"

namespace railvane {
struct JsModule;
struct JsModuleIndex;
}  // namespace railvane

namespace railvane::next {

// When the export at `export_offset` wraps its handler, adds the handlers
// passed by name to the route's handler symbols, and each wrapper of the
// project's own both as a handler symbol (so that it is traced) and as a
// middleware hint at the route's declaration. The functions written in
// place need nothing: the method's own span is the widest of them.
void attach_wrapped_handler(const JsModule& module, const JsModuleIndex& index,
                            uint64_t export_offset, DiscoveredRoute& route);

}  // namespace railvane::next
