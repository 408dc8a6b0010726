#include "analyzers/text/line_start_matches.h"

#include <algorithm>

#include "core/text.h"

namespace railvane {

std::vector<RegexMatch> line_start_matches(
    std::string_view text, const UnicodeRegex& regex,
    std::span<const std::string_view> keywords, char last, LineIndent indent) {
  std::vector<RegexMatch> out;
  // find_all goes on from the end of each match: a line starting before it
  // is not tried.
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
    const std::string_view rest = text.substr(word);
    if (start >= done && std::any_of(keywords.begin(), keywords.end(),
                                     [rest](std::string_view k) {
                                       return rest.starts_with(k);
                                     })) {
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
        out.push_back(std::move(*m));
      }
    }
    start = next;
  }
  return out;
}

}  // namespace railvane
