#pragma once
// Where one fixed string occurs in a text, so that asking whether a slice of
// the text holds it costs a search instead of a scan of the slice: callers
// asking about many nested or overlapping slices stay linear.

#include <cstddef>
#include <string_view>
#include <vector>

namespace railvane {

class Occurrences {
 public:
  Occurrences(std::string_view text, std::string_view part);

  // Whether the text from `from` to `to` (exclusive) holds the string.
  bool within(size_t from, size_t to) const;

 private:
  size_t size_;
  std::vector<size_t> at_;  // ascending
};

}  // namespace railvane
