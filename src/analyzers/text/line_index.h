#pragma once
// Byte offset to 1-based line and column (columns count characters).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace railvane {

struct LineIndex {
  // 0, then the offset just behind every line feed, ascending: entry i is
  // the first byte of line i + 1. Only "\n" ends a line.
  std::vector<size_t> line_starts{0};
  bool all_ascii = true;  // every byte below 0x80

  LineIndex() = default;
  explicit LineIndex(std::string_view text);

  // 1-based line of `offset`; offsets past the end are on the last line.
  // Saturates at 4294967295.
  uint32_t line_of(size_t offset) const;

  // 1-based column of `offset` in `text` (the text the index was built
  // from), counted in Unicode scalar values; `offset` is clamped to the
  // text and must lie on a character boundary. Saturates at 4294967295.
  uint32_t column_of(std::string_view text, size_t offset) const;
};

}  // namespace railvane
