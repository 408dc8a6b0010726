#include "analyzers/text/word_sequence.h"

#include <cstddef>
#include <cstring>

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
  for (std::string_view word : *step) {
    if (text.substr(i).starts_with(word) &&
        steps_from(text, i + word.size(), step + 1, end)) {
      return true;
    }
  }
  return false;
}

// The first `word` at or after `from`; npos when none. memmem skips ahead
// on the word's bytes where a search for its first byte would stop at every
// "e" or "c" of a source.
size_t find_word(std::string_view text, std::string_view word, size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data() + from, text.size() - from, word.data(),
                            word.size());
  return at == nullptr
             ? std::string_view::npos
             : static_cast<size_t>(static_cast<const char*>(at) - text.data());
}

}  // namespace

bool may_hold_sequence(std::string_view text, Steps steps) {
  if (steps.size() == 0) return true;
  for (std::string_view word : *steps.begin()) {
    for (size_t at = find_word(text, word, 0); at != std::string_view::npos;
         at = find_word(text, word, at + 1)) {
      if (steps_from(text, at + word.size(), steps.begin() + 1, steps.end())) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace railvane
