/*
 * Walks Python text byte by byte; an opening quote makes the scan look ahead once for the string's
 * end and answer false up to that offset.
 */
#include "analyzers/python/text_scan.h"

namespace railvane {

std::optional<size_t> skip_python_string(std::string_view source, size_t at) {
  const char quote = source[at];
  auto three_at = [&](size_t i) {
    return i + 2 < source.size() && source[i + 1] == quote &&
           source[i + 2] == quote;
  };
  // For `""` at 4 followed by a space this is false, and the loop returns 6.
  const bool triple = three_at(at);
  for (size_t i = at + (triple ? 3 : 1); i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      // An escaped newline is skipped too, so a backslash carries a one-line string onto the next
      // line.
      ++i;
    } else if (!triple && c == '\n') {
      return i;
    } else if (c == quote && (!triple || three_at(i))) {
      return i + (triple ? 3 : 1);
    }
  }
  if (triple) return std::nullopt;
  return source.size();
}

bool PythonTextScan::code(size_t i) {
  if (i < string_end_) return false;
  const char c = text_[i];
  if (comment_) {
    if (c != '\n') return false;
    comment_ = false;
    return true;
  }
  if (c == '#') {
    comment_ = true;
    return false;
  }
  if (c == '"' || c == '\'') {
    string_end_ = skip_python_string(text_, i).value_or(i + 3);
    return false;
  }
  return true;
}

}  // namespace railvane
