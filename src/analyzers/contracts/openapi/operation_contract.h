#pragma once
// The contract resolver of the OpenAPI import: one operation's parameters
// (path item and operation; the operation's win), request body and
// responses, with every schema they reach.

#include <string_view>

#include "analyzers/contracts/openapi/context.h"
#include "analyzers/interface/route_scan.h"
#include "core/json_value.h"
#include "core/model.h"

namespace railvane {

inline constexpr size_t kMaxOperationParameters = 256;
inline constexpr size_t kMaxContentTypes = 32;
inline constexpr size_t kMaxOperationResponses = 100;

// `method` is upper case; `item_pointer` is where the path item stands:
// "#/paths/{escaped key}", or where its "$ref" led.
// Response members whose key begins with "x-" are extensions, not responses.
// With `document`, schemas that earlier operations of the document converted
// are not converted again (their identifiers are used, their warnings
// raised again), and what this one converts is entered there.
ContractResolution openapi_operation_contract(
    const JsonValue& root, std::string_view label,
    const SourceLocation& location, std::string_view item_pointer,
    std::string_view method, const JsonValue& path_item,
    const JsonValue& operation, OpenApiDocumentState* document = nullptr);

}  // namespace railvane
