#pragma once
// Route paths and method exports of App Router route files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace railvane {
struct JsModule;
}

namespace railvane::next {

// The normalized route path of a route file's display path: its directory
// below app/ or src/app/.
std::string next_route_path(std::string_view display_path);

struct MethodExport {
  std::string method;   // "GET", "POST", ...
  uint64_t offset = 0;  // the "e" of "export"
};

// The statically visible method exports, one per method (the earliest), in
// bytewise method order.
std::vector<MethodExport> method_exports(std::string_view source);

}  // namespace railvane::next
