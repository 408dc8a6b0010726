#pragma once
// JSON documents under the import's budgets: nesting depth, values plus
// keys, decoded text bytes, duplicate keys and finite numbers.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"

namespace railvane {

inline constexpr uint32_t kJsonDepthBudget = 64;
inline constexpr uint64_t kJsonNodeBudget = 200000;
inline constexpr uint64_t kJsonScalarByteBudget = 16777216;

// Running counters of one document, shared by every nesting level.
struct JsonReadBudget {
  uint64_t nodes = 0;
  uint64_t scalar_bytes = 0;
};

// Reads one value at nesting level `depth` (the top value has level 0).
// Every error carries a position.
Result<JsonValue, JsonError> read_budgeted_json(JsonReadBudget& budget,
                                                uint32_t depth,
                                                JsonTokenizer& reader);

// The whole document: one budgeted value and nothing but white space after
// it. The error text ends in " at line {} column {}".
Result<JsonValue, std::string> read_json_document(std::string_view text);

}  // namespace railvane
