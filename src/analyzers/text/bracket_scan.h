#pragma once
// Byte scans over JavaScript source text, read as text and never parsed.
// Quoted regions are the three quote kinds with backslash escapes ("${" is
// not special); brackets count only outside them. Slices point into the
// text given.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace railvane {

inline bool is_js_quote(char c) {
  return c == '"' || c == '\'' || c == '`';
}

// Index just past the quoted region opening at `open` (the end of the text
// when it never closes).
size_t skip_js_quoted(std::string_view text, size_t open);

// The ")" closing the "(" at `open`: quoted regions skipped, only
// parentheses counted. Absent when the text ends first.
std::optional<size_t> find_closing_paren(std::string_view text, size_t open);

// The first `c` outside quotes at bracket depth 0, (), [] and {} sharing one
// depth.
std::optional<size_t> find_js_top_level(std::string_view text, char c);

// Trimmed items separated by commas at bracket depth 0; empty ones dropped.
std::vector<std::string_view> split_js_top_level(std::string_view text);

}  // namespace railvane
