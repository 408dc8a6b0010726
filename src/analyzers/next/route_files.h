#pragma once
// Route paths and method exports of App Router route files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace railvane {
struct JsModule;
struct JsModuleIndex;
}  // namespace railvane

namespace railvane::next {

// The normalized route path of a route file's display path: its directory
// below app/ or src/app/. A backslash in a folder's name is kept, as "%5C".
std::string next_route_path(std::string_view display_path);

struct MethodExport {
  std::string method;   // "GET", "POST", ...
  uint64_t offset = 0;  // the "e" of "export"
};

// The methods that `code` (a source with comments blanked) exports by name:
// `export function GET`, `export const POST =`, `export { h as PUT }` (also
// with `from`), `export const { GET } = ...`. One per method (the
// earliest), in bytewise method order.
std::vector<MethodExport> method_exports(std::string_view code);

// The same for a route module, comments blanked, plus the methods of the
// modules it re-exports with `export * from`, found by the same rules
// through the index's re-export records (a few hops deep, each module
// once), at the offset of the `export *` statement.
std::vector<MethodExport> route_method_exports(const JsModule& module,
                                               const JsModuleIndex& index);

}  // namespace railvane::next
