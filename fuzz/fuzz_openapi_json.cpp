// The budgeted JSON reader of OpenAPI documents on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzers/openapi/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)railvane::read_json_document(text);
  return 0;
}
