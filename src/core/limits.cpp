/*
 * Turns byte counts into message text without rounding.
 */
#include "core/limits.h"

#include <fmt/format.h>

namespace railvane {

std::string byte_size_text(uint64_t bytes) {
  // Zero also divides evenly; the first test makes it "0 bytes".
  if (bytes != 0 && bytes % kMiB == 0)
    return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace railvane
