// Route path normalization and the endpoint id on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  (void)railvane::normalize_route_path(railvane::normalize_route_path(raw));
  (void)railvane::route_endpoint_id("GET", raw);
  return 0;
}
