#include "analyzers/text/windowed_search.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace railvane {

std::vector<RegexMatch> find_all_in_windows(
    const UnicodeRegex& pattern, std::string_view text,
    const std::optional<std::vector<TextWindow>>& windows) {
  if (!windows) return pattern.find_all(text);
  std::vector<RegexMatch> out;
  size_t pos = 0;
  for (const TextWindow& window : *windows) {
    if (window.to <= pos) continue;
    auto m =
        pattern.find(text.substr(0, window.to), std::max(pos, window.from));
    if (!m) continue;
    pos = m->end();
    out.push_back(std::move(*m));
  }
  return out;
}

size_t end_of_name_run(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (is_ascii_word(c) || c == '$' || c == '.' || may_be_pattern_space(c) ||
        outside_ascii(c))
      continue;
    return i;
  }
  return text.size();
}

size_t end_of_word_run(std::string_view text, size_t from) {
  while (from < text.size() &&
         (is_ascii_word(text[from]) || outside_ascii(text[from])))
    ++from;
  return std::min(from, text.size());
}

size_t end_of_space_run(std::string_view text, size_t from) {
  while (from < text.size() &&
         (may_be_pattern_space(text[from]) || outside_ascii(text[from])))
    ++from;
  return std::min(from, text.size());
}

}  // namespace railvane
