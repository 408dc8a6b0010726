#pragma once
// Pieces of RE2 patterns built from code points, shared by the translators
// of globs and of ignore-file patterns.

#include <string>
#include <string_view>
#include <vector>

namespace railvane {

struct CharRange {
  char32_t lo, hi;
};

// The code points of `text`, ill-formed sequences read as U+FFFD.
std::u32string decode_code_points(std::string_view text);

// `c` as a pattern that matches exactly that character.
void append_regex_literal(std::string& re, char32_t c);

// A bracket class of `ranges` ("[^...]" when `negated`); every bound is
// written as \x{..}, so no character needs escaping.
void append_regex_class(std::string& re, bool negated,
                        const std::vector<CharRange>& ranges);

}  // namespace railvane
