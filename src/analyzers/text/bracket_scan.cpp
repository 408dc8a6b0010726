/*
 * Finds commas, closing parentheses and other bytes in JavaScript text while stepping over quoted
 * regions. One shared scan tracks bracket depth for the search and the split; the parenthesis
 * search has its own loop, as other brackets do not count there.
 */
#include "analyzers/text/bracket_scan.h"

#include <cstdint>

#include "core/text.h"

namespace railvane {

namespace {

// Calls `visit(i)` for each byte outside quotes at bracket depth 0 that is
// not a bracket, until it answers true; answers that byte.
template <class Visit>
std::optional<size_t> scan_top_level(std::string_view text, Visit visit) {
  // Signed, as an unmatched closer takes it to -1; nothing is visited again until an opener
  // restores 0.
  int64_t depth = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (is_js_quote(c)) {
      i = skip_js_quoted(text, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 && visit(i)) {
      return i;
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace

size_t skip_js_quoted(std::string_view text, size_t open) {
  const char quote = text[open];
  size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text[i] == quote) return i + 1;
    ++i;
  }
  // Not i, which a final backslash leaves one past the end.
  return text.size();
}

std::optional<size_t> find_closing_paren(std::string_view text, size_t open) {
  size_t depth = 0;
  for (size_t i = open; i < text.size();) {
    const char c = text[i];
    if (is_js_quote(c)) {
      i = skip_js_quoted(text, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // In "f(a(b))" from 1, the ")" at 5 lowers the depth to 1 and the one at 6 is returned.
      if (depth <= 1) return i;
      --depth;
    }
    ++i;
  }
  return std::nullopt;
}

// Brackets and quotes are not visited, so passing one as `c` finds nothing.
std::optional<size_t> find_js_top_level(std::string_view text, char c) {
  return scan_top_level(text, [&](size_t i) { return text[i] == c; });
}

std::vector<std::string_view> split_js_top_level(std::string_view text) {
  std::vector<std::string_view> items;
  auto add = [&](size_t from, size_t to) {
    std::string_view item = trim_white_space(text.substr(from, to - from));
    if (!item.empty()) items.push_back(item);
  };
  size_t start = 0;
  scan_top_level(text, [&](size_t i) {
    if (text[i] == ',') {
      add(start, i);
      start = i + 1;
    }
    // Refusing each byte keeps the scan going to the end: "a, f(b, c)," gives "a" and "f(b, c)".
    return false;
  });
  add(start, text.size());
  return items;
}

}  // namespace railvane
