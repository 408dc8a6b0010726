#pragma once
// The conversion state of one OpenAPI operation: its location, the schemas
// and diagnostics produced so far, the document that references are looked
// up in, and the sets that stop cycles and repeated budget warnings. It
// lives for one operation, so every budget counts per operation.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/model.h"

namespace railvane {

// A schema converted by an earlier operation of the document.
struct ConvertedSchema {
  uint32_t depth = 0;  // the shallowest depth it was converted at
  // Nothing it reaches was cut by the depth or count budget.
  bool complete = false;
  uint8_t warnings = 0;  // warning_bit() of each code raised on the way
};

// What the operations of one document share. A schema converted once is
// not converted again for the next operation that reaches it (unless that
// one reaches it higher up and could expand what the depth budget cut), so
// the work grows with the document, not with operations times schemas.
struct OpenApiDocumentState {
  // "#/components/{section}/{name}" and "#/paths/{path}/{method}", tokens
  // escaped -> where that declaration stands.
  std::map<std::string, SourceLocation, std::less<>> declarations;
  std::map<std::string, ConvertedSchema, std::less<>> converted;
};

struct OpenApiContext {
  SourceLocation location;
  std::vector<Schema> schemas;  // in order of completion
  std::vector<Diagnostic> diagnostics;
  const JsonValue* root = nullptr;
  std::string_view label;
  std::set<std::string> done;
  std::set<std::string> in_progress;
  std::set<std::string> reported;
  // Shared with the other operations of the document; none in isolation.
  OpenApiDocumentState* document = nullptr;
  // Bits of the schema warnings raised (or held back as repeats) and
  // whether a depth or count placeholder was made, since the start of the
  // conversion that is running.
  uint8_t warnings = 0;
  bool cut = false;
  bool count_cut = false;
  // Converted by this operation, entered into the document when it ends.
  std::map<std::string, ConvertedSchema, std::less<>> converted;

  // A warning at the operation's location, once per code.
  void warn_once(std::string_view code, std::string_view message);
  // A warning at the operation's location, every time.
  void warn(std::string_view code, std::string_view message);
};

// The bit of a schema warning code, 0 for other codes.
uint8_t warning_bit(std::string_view code);
// Raises again the warnings of `bits` as the conversion that set them did.
void replay_warnings(OpenApiContext& context, uint8_t bits);

// RFC 6901: "~" -> "~0", then "/" -> "~1".
std::string escape_pointer_token(std::string_view text);

}  // namespace railvane
