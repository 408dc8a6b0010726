#pragma once
// Telling code from string literals and comments in Python source text, for
// the text scans that match brackets or split argument lists.

#include <cstddef>
#include <optional>
#include <string_view>

namespace railvane {

// Offset just past the string literal whose quote is at `at`; none for a
// triple-quoted one that never closes. A one-line string ends at its line.
std::optional<size_t> skip_python_string(std::string_view source, size_t at);

// Classifies the bytes of one text in order. A triple quote that never
// closes is read as plain text after its three quotes.
class PythonTextScan {
 public:
  explicit PythonTextScan(std::string_view text) : text_(text) {}

  // Whether text[i] is code; call for each byte in order from where the
  // scan starts (outside any string or comment).
  bool code(size_t i);
  // Whether the byte last classified belongs to a `#` comment.
  bool in_comment() const { return comment_; }

 private:
  std::string_view text_;
  size_t string_end_ = 0;
  bool comment_ = false;
};

}  // namespace railvane
