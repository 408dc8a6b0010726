// The JSON reader and its tokenizer on arbitrary text, in both dialects.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the dialect.
  const bool loose = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  railvane::JsonOptions options;
  options.allow_comments = loose;
  options.allow_trailing_commas = loose;
  (void)railvane::parse_json(text, options);

  railvane::JsonTokenizer tokens(text, loose);
  for (size_t i = 0; i <= size; ++i) {
    auto token = tokens.next();
    if (!token || token->kind == railvane::JsonTokenKind::End) break;
  }
  return 0;
}
