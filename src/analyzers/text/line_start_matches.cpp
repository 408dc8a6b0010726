#include "analyzers/text/line_start_matches.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace railvane {

namespace {

// Tries `regex` anchored at each line start of `text` whose line `candidate`
// accepts (given the line from its first byte after `indent`, and that
// indentation's length), on the text up to and including the first `last`
// byte after that point, and hands each match to `take` until it returns
// false. As find_all goes on from the end of each match, a line starting
// before it is not tried.
template <class Candidate, class Take>
void try_line_starts(std::string_view text, const UnicodeRegex& regex,
                     char last, LineIndent indent, Candidate&& candidate,
                     Take&& take) {
  size_t done = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t feed = text.find('\n', start);
    const size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    size_t word = start;
    if (indent == LineIndent::WhiteSpace) {
      // Within the line: a run of blank lines is not read again per line.
      const size_t line_end =
          feed == std::string_view::npos ? text.size() : feed;
      word = skip_white_space(text.substr(0, line_end), start);
    } else {
      while (word < next && (text[word] == ' ' || text[word] == '\t')) ++word;
    }
    if (start >= done && candidate(text.substr(word), word - start)) {
      const size_t close = text.find(last, word);
      const size_t end =
          close == std::string_view::npos ? text.size() : close + 1;
      if (auto m = regex.match_prefix(text.substr(start, end - start))) {
        for (RegexGroup& group : m->groups) {
          if (!group.matched) continue;
          group.start += start;
          group.end += start;
        }
        done = m->end();
        if (!take(std::move(*m))) return;
      }
    }
    start = next;
  }
}

}  // namespace

std::vector<RegexMatch> line_start_matches(
    std::string_view text, const UnicodeRegex& regex,
    std::span<const std::string_view> keywords, char last, LineIndent indent) {
  std::vector<RegexMatch> out;
  try_line_starts(
      text, regex, last, indent,
      [keywords](std::string_view rest, size_t) {
        return std::any_of(
            keywords.begin(), keywords.end(),
            [rest](std::string_view k) { return rest.starts_with(k); });
      },
      [&out](RegexMatch m) {
        out.push_back(std::move(m));
        return true;
      });
  return out;
}

std::vector<RegexMatch> name_line_matches(std::string_view text,
                                          const UnicodeRegex& regex) {
  std::vector<RegexMatch> out;
  try_line_starts(
      text, regex, '\n', LineIndent::Blanks,
      [](std::string_view rest, size_t indentation) {
        return indentation == 0 && !rest.empty() &&
               is_ascii_name_start(rest.front());
      },
      [&out](RegexMatch m) {
        out.push_back(std::move(m));
        return true;
      });
  return out;
}

}  // namespace railvane
