/*
 * Keeps spans by name in a sorted sequence with one entry per name, so lookup, insertion and
 * removal all start from the same binary search.
 */
#include <algorithm>

#include "analyzers/javascript/index.h"

namespace railvane {

namespace {

bool name_before(const NamedSpans::value_type& entry, std::string_view name) {
  return entry.first.view() < name;
}

}  // namespace

NamedSpans::const_iterator NamedSpans::find(std::string_view name) const {
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), name, name_before);
  // The search stops at the first name not below the wanted one: with "a" and "c" stored, "b"
  // lands on "c", hence the equality test.
  return it != entries_.end() && it->first == name ? it : entries_.end();
}

Span& NamedSpans::operator[](std::string_view name) {
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), name, name_before);
  // Inserting at the position found keeps the order; references returned earlier may dangle
  // afterwards.
  if (it == entries_.end() || !(it->first == name))
    it = entries_.emplace(it, name, Span{});
  return it->second;
}

size_t NamedSpans::erase(std::string_view name) {
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), name, name_before);
  if (it == entries_.end() || !(it->first == name)) return 0;
  entries_.erase(it);
  return 1;
}

}  // namespace railvane
