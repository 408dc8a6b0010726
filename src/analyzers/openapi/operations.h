#pragma once
// The operation walk: every operation of the document's "paths" becomes a
// spec-only endpoint of the framework "openapi" with its contract, schemas
// and diagnostics, and each security requirement name a middleware
// dependency with an exact relation.

#include <string_view>

#include "analyzers/openapi/locations.h"
#include "core/builder.h"
#include "core/json_value.h"

namespace railvane {

// Members of "paths" whose key begins with "x-" are extensions, not paths.
void import_openapi_operations(const JsonValue& root, std::string_view label,
                               const OperationLocations& locations,
                               const ComponentLocations& components,
                               ModelBuilder& builder);

}  // namespace railvane
