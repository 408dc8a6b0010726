#pragma once
// The fixed patterns that read imports, re-exports and aliases from the text
// of a JavaScript or TypeScript module, searched only where a match can
// start.

#include <string_view>
#include <vector>

#include "analyzers/text/line_index.h"
#include "analyzers/text/unicode_regex.h"

namespace railvane {

enum class JsTextPattern {
  // `const a = b(` / `let a = new B.` : group 1 the name, 2 the target.
  Alias,
  // `import clause from "x"` at a line start: group 1 the clause, 2 "x".
  ImportFrom,
  // `import "x"` at a line start: group 1 "x".
  SideEffectImport,
  // `const pattern = require("x")` at a line start: group 1 the pattern,
  // 2 "x".
  Require,
  // `export * from "x"`: group 1 "x".
  StarReexport,
  // `export { list } from "x"`: group 1 the list, 2 "x".
  NamedReexport,
};

const UnicodeRegex& js_text_pattern_regex(JsTextPattern pattern);

// Every match of the pattern in `text`, left to right, not overlapping: the
// same as js_text_pattern_regex(pattern).find_all(text). The pattern is only
// searched from the places where a match can start (its keyword at a word
// boundary or first on a line, followed by what the pattern needs next), so
// the text between them is read once, cheaply.
std::vector<RegexMatch> find_js_text_pattern(JsTextPattern pattern,
                                             std::string_view text);
// The same, with the line starts read from `lines`, built from `text`.
std::vector<RegexMatch> find_js_text_pattern(JsTextPattern pattern,
                                             std::string_view text,
                                             const LineIndex& lines);

}  // namespace railvane
