#include "analyzers/openapi/message_text.h"

#include <fmt/format.h>

#include "core/text.h"

namespace railvane {

std::string message_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 1;
    const char32_t c = decode_utf8(text, pos, len);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
    } else {
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

}  // namespace railvane
