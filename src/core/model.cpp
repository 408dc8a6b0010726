#include "core/model.h"

#include <algorithm>
#include <utility>

namespace railvane {

namespace {

// Lists of one or none are common and already sorted, and so are lists
// that merges kept in order: a stable sort would still take a buffer and
// move every element through it.
template <class T>
void sort_unique(std::vector<T>& list) {
  if (list.size() < 2) return;
  if (!std::is_sorted(list.begin(), list.end()))
    std::stable_sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

Evidence Evidence::make(EvidenceKind kind, std::string_view detail,
                        std::optional<SourceLocation> source) {
  return Evidence{kind, std::string(detail), std::move(source)};
}

bool Constraints::is_empty() const {
  return !min_length && !max_length && !minimum && !maximum && !min_items &&
         !max_items && !pattern;
}

void Contract::normalize() {
  sort_unique(request.parameters);
  sort_unique(request.bodies);
  sort_unique(responses);
  sort_unique(evidence);
}

}  // namespace railvane
