#pragma once
// The operation walk: every operation of the document's "paths" becomes a
// route with an endpoint of the framework "openapi" (spec_only), its contract,
// schemas and diagnostics, and a middleware hint (an exact relation) for
// each security requirement name. The driver treats the routes as it does
// those found in code: route filters, duplicate merging, ordering.

#include <string_view>

#include "analyzers/interface/route_scan.h"
#include "analyzers/openapi/locations.h"
#include "core/json_value.h"

namespace railvane {

struct DocumentLocations {
  const OperationLocations& operations;
  const MemberLocations& components;  // below "components"
  const MemberLocations& paths;       // below "paths"
};

// One route per operation, in document order, with its contract, its
// diagnostics and a middleware hint per security requirement name; the
// schemas the contracts reach are the scan's, each once. Members of
// "paths" whose key begins with "x-" are extensions, not paths. A path item
// behind a local "$ref" is read where the reference leads; one that cannot
// be read is skipped with a warning.
RouteScan scan_openapi_operations(const JsonValue& root, std::string_view label,
                                  const DocumentLocations& locations);

}  // namespace railvane
