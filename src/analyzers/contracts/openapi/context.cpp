#include "analyzers/contracts/openapi/context.h"

#include "core/diagnostic.h"

namespace railvane {

void OpenApiContext::warn_once(std::string_view code,
                               std::string_view message) {
  if (!reported.emplace(code).second) return;
  warn(code, message);
}

void OpenApiContext::warn(std::string_view code, std::string_view message) {
  diagnostics.push_back(
      make_warning(std::string(code), std::string(message), location));
}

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
