#pragma once
// A pattern searched only in the stretches of a text where its matches can
// lie: a long text with few candidates costs a search per candidate, not a
// scan of the whole text.

#include <cstddef>
#include <span>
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
std::vector<RegexMatch> find_all_in_windows(
    const UnicodeRegex& pattern, std::string_view text,
    std::span<const TextWindow> windows);

}  // namespace railvane
