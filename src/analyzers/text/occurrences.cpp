#include "analyzers/text/occurrences.h"

#include <algorithm>

namespace railvane {

Occurrences::Occurrences(std::string_view text, std::string_view part)
    : size_(part.size()) {
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    at_.push_back(at);
  }
}

bool Occurrences::within(size_t from, size_t to) const {
  // Later occurrences end later: the first from `from` decides.
  auto it = std::lower_bound(at_.begin(), at_.end(), from);
  return it != at_.end() && *it + size_ <= to;
}

}  // namespace railvane
