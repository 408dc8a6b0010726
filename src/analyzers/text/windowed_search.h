#pragma once
// A pattern searched only in the stretches of a text where its matches can
// lie: a long text with few candidates costs a search per candidate, not a
// scan of the whole text.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "analyzers/text/unicode_regex.h"

namespace railvane {

// The stretch [from, to) of a text.
struct TextWindow {
  size_t from = 0;
  size_t to = 0;
};

// pattern.find_all(text) for a pattern whose every match lies inside one of
// `windows` (ascending by `from`). The text before a window stays in view,
// so a word boundary at its start reads as it would in the whole text.
// Without windows (they could not be told) the whole text is searched.
std::vector<RegexMatch> find_all_in_windows(
    const UnicodeRegex& pattern, std::string_view text,
    const std::optional<std::vector<TextWindow>>& windows);

// The first byte at or after `from` that no part of a JavaScript dotted
// name (letters, digits, "_", "$", ".") nor the white space around its dots
// can be, in any form of a pattern: an ASCII byte besides those. The size
// of the text when there is none. A pattern that reads only such a name and
// white space, then one literal, reads nothing past that byte: the text up
// to it answers as the whole text does, and is short enough for the
// pattern's ASCII form where the whole text is not.
size_t end_of_name_run(std::string_view text, size_t from);

// The first byte at or after `from` that no word character (ASCII letters,
// digits and "_", every byte past ASCII) can be in any form of a pattern.
// The size of the text when there is none.
size_t end_of_word_run(std::string_view text, size_t from);

// The first byte at or after `from` that white space can be in no form of a
// pattern: an ASCII byte above the space. The size of the text when there
// is none.
size_t end_of_space_run(std::string_view text, size_t from);

// The first byte of the run of name bytes (as end_of_name_run reads them)
// or of white space that ends at `to`: `to` itself when none does.
size_t start_of_name_run(std::string_view text, size_t to);
size_t start_of_space_run(std::string_view text, size_t to);

// For the scans that find windows: the bytes a pattern's white space may
// read, in any of its forms, and more; and the bytes outside ASCII, where
// only the pattern can tell what it reads.
inline bool may_be_pattern_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
inline bool outside_ascii(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace railvane
