/*
 * Raises the warnings of one operation's conversion and also records the schema ones as bits, so
 * that a later operation reusing a converted schema can raise them again. Both warn methods set
 * the bit of the code in the context, and replay_warnings() turns stored bits back into the same
 * calls. A bit's position is the code's index in the table, so stored bits depend on the table's
 * order, and a uint8_t has room for eight entries.
 */
#include "analyzers/contracts/openapi/context.h"

#include <array>

#include "core/diagnostic.h"

namespace railvane {

namespace {

struct SchemaWarning {
  std::string_view code;
  std::string_view message;
  bool once;
};

// The warnings a schema conversion can raise without a placeholder.
constexpr std::array<SchemaWarning, 6> kSchemaWarnings = {{
    {"openapi-external-ref", "External OpenAPI $ref was not resolved", false},
    {"openapi-ref-cycle", "OpenAPI $ref alias cycle was not expanded", false},
    {"openapi-unresolved-ref", "Local OpenAPI $ref could not be resolved",
     false},
    {"openapi-ref-depth", "OpenAPI $ref chain exceeded the depth budget",
     false},
    {"openapi-schema-property-budget",
     "OpenAPI schema properties were truncated at 1000 entries", true},
    {"openapi-schema-variant-budget",
     "OpenAPI schema variants were truncated at 100 entries", true},
}};

}  // namespace

uint8_t warning_bit(std::string_view code) {
  for (size_t i = 0; i < kSchemaWarnings.size(); ++i) {
    if (kSchemaWarnings[i].code == code) return static_cast<uint8_t>(1u << i);
  }
  return 0;
}

void replay_warnings(OpenApiContext& context, uint8_t bits) {
  for (size_t i = 0; i < kSchemaWarnings.size(); ++i) {
    if ((bits & (1u << i)) == 0) continue;
    const SchemaWarning& w = kSchemaWarnings[i];
    if (w.once) {
      context.warn_once(w.code, w.message);
    } else {
      context.warn(w.code, w.message);
    }
  }
}

void OpenApiContext::warn_once(std::string_view code,
                               std::string_view message) {
  // The bit is set before the repeat check, so a schema that hits an already reported budget still
  // records it.
  warnings |= warning_bit(code);
  if (!reported.emplace(code).second) return;
  warn(code, message);
}

void OpenApiContext::warn(std::string_view code, std::string_view message) {
  warnings |= warning_bit(code);
  diagnostics.push_back(
      make_warning(std::string(code), std::string(message), location));
}

// One pass over the input keeps the "~" of an inserted "~1" from being escaped again: "a/b~c"
// becomes "a~1b~0c".
std::string escape_pointer_token(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace railvane
