/*
 * Looks for each first-step word in the text, then matches the remaining steps recursively from
 * its end, falling back to other words and later occurrences until one sequence fits.
 */
#include "analyzers/text/word_sequence.h"

#include <cstddef>

#include "core/text.h"

namespace railvane {
namespace {

using Steps = std::initializer_list<std::initializer_list<std::string_view>>;

bool is_gap(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || c == ' ' ||
         (c >= '\t' && c <= '\r');
}

// The steps from `step` on, starting after white space at `i`.
bool steps_from(std::string_view text, size_t i, Steps::iterator step,
                Steps::iterator end) {
  if (step == end) return true;
  while (i < text.size() && is_gap(text[i])) ++i;
  // A shorter word cannot hide a longer one: for {"a", "ab"} then {"c"}, "abc" fails after "a" but
  // passes after "ab".
  for (std::string_view word : *step) {
    if (text.substr(i).starts_with(word) &&
        steps_from(text, i + word.size(), step + 1, end)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool may_hold_sequence(std::string_view text, Steps steps) {
  // No steps hold trivially, and *steps.begin() below needs at least one.
  if (steps.size() == 0) return true;
  for (std::string_view word : *steps.begin()) {
    const size_t key = rare_byte(word);
    // Resuming one byte later also tries overlapping occurrences.
    for (size_t at = find_word(text, word, 0, key);
         at != std::string_view::npos;
         at = find_word(text, word, at + 1, key)) {
      if (steps_from(text, at + word.size(), steps.begin() + 1, steps.end())) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace railvane
