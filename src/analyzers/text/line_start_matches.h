#pragma once
// find_all for a pattern that only matches at line starts, tried anchored
// at the few lines that can hold a match instead of searched for over the
// whole text.

#include <span>
#include <string_view>
#include <vector>

#include "analyzers/text/unicode_regex.h"

namespace railvane {

// What may stand before the keyword on its line: spaces and tabs, or any
// white space (`\s`, form feeds and Unicode spaces too).
enum class LineIndent { Blanks, WhiteSpace };

// The matches regex.find_all(text) gives, when every match of `regex` starts
// at a line start, goes on with `indent` and then one of `keywords`, and
// holds no `last` byte but as its final one. Each line is tried on the text
// up to and including the first `last` byte after its keyword, so the text
// after a match never decides it. With white space, a pattern whose `\s*`
// crosses blank lines is tried from the keyword's own line: its groups are
// find_all's, its start may be later.
std::vector<RegexMatch> line_start_matches(
    std::string_view text, const UnicodeRegex& regex,
    std::span<const std::string_view> keywords, char last,
    LineIndent indent = LineIndent::Blanks);

// The matches regex.find_all(text) gives, when every match starts with a
// name's first character ([A-Za-z_]) in the first column of a line and
// holds no line feed: each line that starts so is tried on its own.
std::vector<RegexMatch> name_line_matches(std::string_view text,
                                          const UnicodeRegex& regex);

}  // namespace railvane
