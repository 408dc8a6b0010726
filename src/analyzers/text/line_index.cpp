#include "analyzers/text/line_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/text.h"

namespace railvane {
namespace {

constexpr uint32_t kMaxNumber = std::numeric_limits<uint32_t>::max();

uint32_t saturate(size_t n) {
  return n > kMaxNumber ? kMaxNumber : static_cast<uint32_t>(n);
}

}  // namespace

LineIndex::LineIndex(std::string_view text) {
  const char* data = text.data();
  const size_t size = text.size();
  // Counted first (a vector pass), so the table grows once, not by
  // doubling with a copy of what it holds each time.
  line_starts.reserve(
      1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  for (size_t i = 0; i < size;) {
    const void* nl = std::memchr(data + i, '\n', size - i);
    if (nl == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(nl) - data) + 1;
    line_starts.push_back(i);
  }
  all_ascii = is_ascii_text(text);
}

uint32_t LineIndex::line_of(size_t offset) const {
  // Entries <= offset; line_starts[0] is 0, so this is at least 1.
  const size_t n = static_cast<size_t>(
      std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
      line_starts.begin());
  return saturate(std::max<size_t>(n, 1));
}

uint32_t LineIndex::column_of(std::string_view text, size_t offset) const {
  offset = std::min(offset, text.size());
  const size_t n = static_cast<size_t>(
      std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
      line_starts.begin());
  const size_t start = n == 0 ? 0 : std::min(line_starts[n - 1], offset);
  const size_t count = all_ascii
                           ? offset - start
                           : count_chars(text.substr(start, offset - start));
  return count >= kMaxNumber ? kMaxNumber : static_cast<uint32_t>(count + 1);
}

}  // namespace railvane
