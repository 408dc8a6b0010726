// Route path normalization: normalizing twice changes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string once = railvane::normalize_route_path(raw);
  if (railvane::normalize_route_path(once) != once) std::abort();
  (void)railvane::route_endpoint_id("GET", raw);
  return 0;
}
