// The configuration loader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The view carries its length, since the input has no terminator and may hold null bytes itself.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)railvane::parse_config_text(text);
  return 0;
}
