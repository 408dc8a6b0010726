#pragma once
// The conversion state of one OpenAPI operation: its location, the schemas
// and diagnostics produced so far, the document that references are looked
// up in, and the sets that stop cycles and repeated budget warnings. It
// lives for one operation, so every budget counts per operation.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/model.h"

namespace railvane {

struct OpenApiContext {
  SourceLocation location;
  std::vector<Schema> schemas;  // in order of completion
  std::vector<Diagnostic> diagnostics;
  const JsonValue* root = nullptr;
  std::string_view label;
  std::set<std::string> done;
  std::set<std::string> in_progress;
  std::set<std::string> reported;

  // A warning at the operation's location, once per code.
  void warn_once(std::string_view code, std::string_view message);
  // A warning at the operation's location, every time.
  void warn(std::string_view code, std::string_view message);
};

// RFC 6901: "~" -> "~0", then "/" -> "~1".
std::string escape_pointer_token(std::string_view text);

}  // namespace railvane
