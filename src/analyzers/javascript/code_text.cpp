#include "analyzers/javascript/code_text.h"

#include <algorithm>

#include "analyzers/javascript/index.h"
#include "analyzers/text/bracket_scan.h"  // is_js_quote

namespace railvane {

namespace {

// Spaces over [start, end) of the text, line feeds kept.
void blank(std::string& text, uint64_t start, uint64_t end) {
  const size_t stop = std::min<size_t>(end, text.size());
  for (size_t i = std::min<size_t>(start, stop); i < stop; ++i) {
    if (text[i] != '\n') text[i] = ' ';
  }
}

}  // namespace

std::string js_code_text(const JsModule& module) {
  std::string text = module.source;
  if (!module.comment_spans) return text;
  for (const Span& span : *module.comment_spans) {
    blank(text, span.start, span.end);
  }
  return text;
}

std::string js_code_text_without_regexes(const JsModule& module) {
  std::string text = js_code_text(module);
  if (!module.regex_spans) return text;
  for (const Span& span : *module.regex_spans) {
    if (span.end > text.size() || span.width() < 2) continue;
    // Between the opening "/" and the last one: the flags follow it.
    const size_t close = text.rfind('/', span.end - 1);
    if (close == std::string::npos || close <= span.start) continue;
    blank(text, span.start + 1, close);
  }
  return text;
}

std::string js_code_text_without_strings(const JsModule& module) {
  std::string text = js_code_text_without_regexes(module);
  size_t i = 0;
  while (i < text.size()) {
    const char quote = text[i];
    if (!is_js_quote(quote)) {
      ++i;
      continue;
    }
    // A quote or double quote whose line ends first opens no string (an
    // apostrophe in JSX text): it is skipped alone.
    size_t j = i + 1;
    while (j < text.size() && text[j] != quote &&
           (quote == '`' || text[j] != '\n')) {
      j += text[j] == '\\' ? 2 : 1;
    }
    if (j >= text.size() || text[j] != quote) {
      ++i;
      continue;
    }
    blank(text, i + 1, j);
    i = j + 1;
  }
  return text;
}

}  // namespace railvane
