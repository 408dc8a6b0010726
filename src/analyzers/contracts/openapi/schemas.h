#pragma once
// OpenAPI schema objects to map schemas, with local "$ref" resolution,
// cycle stops and per-operation budgets. A schema is identified by the
// document label and its JSON pointer after reference resolution, so one
// component reached from many places is one schema.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analyzers/contracts/openapi/context.h"
#include "core/json_value.h"
#include "core/model.h"

namespace railvane {

inline constexpr uint32_t kMaxSchemaDepth = 64;
inline constexpr size_t kMaxOperationSchemas = 5000;
inline constexpr size_t kMaxSchemaProperties = 1000;
inline constexpr size_t kMaxSchemaVariants = 100;
inline constexpr size_t kMaxEnumValues = 64;
inline constexpr size_t kMaxPatternBytes = 256;
inline constexpr size_t kMaxLiteralBytes = 128;
inline constexpr uint32_t kMaxRefHops = 32;

// Converts `value` (standing at `pointer`) and everything it reaches into
// the context's schemas; returns the identifier of the top one.
std::string openapi_schema(OpenApiContext& context, const JsonValue& value,
                           const std::string& pointer, uint32_t depth);

// Follows a chain of local "$ref" members. Returns the value the chain
// leads to and its pointer; a shared null (with a warning) when a reference
// cannot be followed.
std::pair<const JsonValue*, std::string> resolve_openapi_ref(
    OpenApiContext& context, const JsonValue& value, std::string pointer);

// RFC 6901: "~1" -> "/", then "~0" -> "~".
std::string unescape_pointer_token(std::string_view text);
// The value at `pointer` ("/a/b", the "#" removed) in `root`, or null.
const JsonValue* lookup_json_pointer(const JsonValue& root,
                                     std::string_view pointer);

// Integers in plain decimal; floats with the shortest digits that read
// back, in plain decimal for magnitudes in [0.00001, 1e16) (integral ones
// with ".0"), otherwise as "1.5e-7" or "1e21".
std::string openapi_number_text(const JsonNumber& number);

std::optional<Literal> openapi_literal(const JsonValue& value);

// Folds a second conversion of one schema into `held`. The two differ only
// where a budget placeholder of one stands for a child the other expanded;
// the expanded child is kept, so properties stay unique by name. Evidence
// stays that of `held`.
void merge_openapi_schema(Schema& held, Schema other, std::string_view label);

}  // namespace railvane
