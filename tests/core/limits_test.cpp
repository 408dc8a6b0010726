#include "core/limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace railvane {
namespace {

// Messages state the limits through byte_size_text: whole mebibytes read as
// such, anything else in bytes.
TEST(ByteSizeText, WholeMebibytesElseBytes) {
  const struct {
    uint64_t bytes;
    std::string text;
  } cases[] = {
      {kMiB, "1 MiB"},         {16 * kMiB, "16 MiB"},
      {512 * kMiB, "512 MiB"}, {kMiB + 1, "1048577 bytes"},
      {1024, "1024 bytes"},    {0, "0 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(byte_size_text(c.bytes), c.text);
}

}  // namespace
}  // namespace railvane
