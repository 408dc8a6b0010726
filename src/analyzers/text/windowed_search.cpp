/*
 * Searches text either whole or through a list of windows, carrying one position forward so that
 * matches come out in order without overlapping. The run helpers scan bytes forward or backward
 * from an offset to where a run of name, word or space bytes stops.
 */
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
    // Cutting only the tail keeps offsets relative to the full text and lets "^" and a leading \b
    // see what precedes the window. With windows 0-10 and 5-20, a first match ending at 8 makes
    // the second search start at 8. A window yields at most one match.
    auto m =
        pattern.find(text.substr(0, window.to), std::max(pos, window.from));
    if (!m) continue;
    pos = m->end();
    out.push_back(std::move(*m));
  }
  return out;
}

namespace {

// The bytes each run holds, in any form of a pattern.
bool in_space_run(char c) {
  // Bytes outside ASCII count without decoding, so a run may reach past real spaces but does not
  // split a multi-byte character.
  return may_be_pattern_space(c) || outside_ascii(c);
}
bool in_word_run(char c) {
  return is_ascii_word(c) || outside_ascii(c);
}
bool in_name_run(char c) {
  return in_word_run(c) || c == '$' || c == '.' || in_space_run(c);
}

template <class Holds>
size_t run_end(std::string_view text, size_t from, Holds holds) {
  while (from < text.size() && holds(text[from])) ++from;
  // A `from` beyond the text comes back as the text's size.
  return std::min(from, text.size());
}

template <class Holds>
size_t run_start(std::string_view text, size_t to, Holds holds) {
  // Clamped first, since the loop reads the byte before `to`.
  to = std::min(to, text.size());
  while (to > 0 && holds(text[to - 1])) --to;
  return to;
}

}  // namespace

size_t end_of_name_run(std::string_view text, size_t from) {
  return run_end(text, from, in_name_run);
}

size_t end_of_word_run(std::string_view text, size_t from) {
  return run_end(text, from, in_word_run);
}

size_t end_of_space_run(std::string_view text, size_t from) {
  return run_end(text, from, in_space_run);
}

size_t start_of_name_run(std::string_view text, size_t to) {
  return run_start(text, to, in_name_run);
}

size_t start_of_space_run(std::string_view text, size_t to) {
  return run_start(text, to, in_space_run);
}

}  // namespace railvane
