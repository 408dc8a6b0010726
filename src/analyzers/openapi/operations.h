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

struct DocumentLocations {
  const OperationLocations& operations;
  const MemberLocations& components;  // below "components"
  const MemberLocations& paths;       // below "paths"
};

// Members of "paths" whose key begins with "x-" are extensions, not paths.
// A path item behind a local "$ref" is read where the reference leads; one
// that cannot be read is skipped with a warning.
void import_openapi_operations(const JsonValue& root, std::string_view label,
                               const DocumentLocations& locations,
                               ModelBuilder& builder);

}  // namespace railvane
