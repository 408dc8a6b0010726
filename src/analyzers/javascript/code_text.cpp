#include <algorithm>

#include "analyzers/javascript/index.h"

namespace railvane {

std::string js_code_text(const JsModule& module) {
  std::string text = module.source;
  if (!module.comment_spans) return text;
  for (const Span& span : *module.comment_spans) {
    const size_t end = std::min<size_t>(span.end, text.size());
    for (size_t i = std::min<size_t>(span.start, end); i < end; ++i) {
      if (text[i] != '\n') text[i] = ' ';
    }
  }
  return text;
}

}  // namespace railvane
