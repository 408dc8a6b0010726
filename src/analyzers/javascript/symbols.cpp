// Symbol lookup: named function texts, the text fallback behind them, and
// brace matching.

#include <string>

#include "analyzers/javascript/identifier.h"
#include "analyzers/javascript/index.h"
#include "analyzers/text/unicode_regex.h"

namespace railvane {

namespace {

const FixedRegex kDefaultSymbolRegex{
    "valid default symbol regex",
    R"((?m)\bexport\s+default\s+([A-Za-z_$][\w$]*)\s*;?)"};
const FixedRegex kDefaultFunctionRegex{
    "valid default function regex",
    R"((?m)\bexport\s+default\s+(?:async\s+)?function(?:\s+[A-Za-z_$][\w$]*)?\s*\()"};
const FixedRegex kFunctionDeclarationRegex{
    "valid function declaration regex",
    R"((?m)\b(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s+([A-Za-z_$][\w$]*)\s*\()"};
const FixedRegex kVariableDeclarationRegex{
    "valid variable declaration regex",
    R"((?m)\b(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=)"};

bool is_char_boundary(std::string_view text, size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

std::optional<Span> braced_span(std::string_view source, size_t match_start,
                                size_t open) {
  if (open == std::string_view::npos) return std::nullopt;
  auto close = find_matching_brace(source, open);
  if (!close) return std::nullopt;
  return Span{match_start, *close + 1};
}

// The "{" that opens a variable's value: it must come before the end of the
// declaration's first line or statement (a ";" or line feed outside
// brackets), so an unrelated later block is never taken. White space right
// after the "=" is skipped first.
size_t variable_value_brace(std::string_view source, size_t from) {
  size_t i = from;
  while (i < source.size() &&
         (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' ||
          source[i] == '\r' || source[i] == '\f' || source[i] == '\v')) {
    ++i;
  }
  size_t depth = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '"' || c == '\'' || c == '`') {
      ++i;
      while (i < source.size() && source[i] != c) {
        if (source[i] == '\\') ++i;
        ++i;
      }
      ++i;
      continue;
    }
    if (c == '{') return i;
    if (c == '(' || c == '[')
      ++depth;
    else if ((c == ')' || c == ']') && depth > 0)
      --depth;
    else if ((c == ';' || c == '\n') && depth == 0)
      return std::string_view::npos;
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_js_identifier(std::string_view text) {
  if (text.empty() || !is_ident_start(text[0])) return false;
  for (char c : text.substr(1)) {
    if (!is_ident_char(c)) return false;
  }
  return true;
}

std::optional<size_t> find_matching_brace(std::string_view text, size_t open) {
  if (open >= text.size() || text[open] != '{') return std::nullopt;
  size_t depth = 1;
  char quote = 0;
  for (size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) return i;
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<Span> find_js_symbol_span(std::string_view source,
                                        std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    if (!is_ident_char(c)) return std::nullopt;
  }
  if (name == "default") {
    if (auto m = kDefaultFunctionRegex->find(source)) {
      return braced_span(source, m->start(), source.find('{', m->end()));
    }
    if (auto m = kDefaultSymbolRegex->find(source)) {
      std::string_view target = m->group(source, 1);
      if (target == "default") return std::nullopt;
      return find_js_symbol_span(source, target);
    }
  }
  // Matches are taken left to right, not overlapping; none is empty.
  for (auto m = kFunctionDeclarationRegex->find(source); m;
       m = kFunctionDeclarationRegex->find(source, m->end())) {
    if (m->group(source, 1) == name) {
      return braced_span(source, m->start(), source.find('{', m->end()));
    }
  }
  for (auto m = kVariableDeclarationRegex->find(source); m;
       m = kVariableDeclarationRegex->find(source, m->end())) {
    if (m->group(source, 1) == name) {
      return braced_span(source, m->start(),
                         variable_value_brace(source, m->end()));
    }
  }
  return std::nullopt;
}

std::optional<std::string> js_symbol_source(const JsModule& module,
                                            std::string_view name) {
  std::optional<Span> span;
  if (auto it = module.functions.find(std::string(name));
      it != module.functions.end()) {
    span = it->second;
  } else {
    span = find_js_symbol_span(module.source, name);
  }
  if (!span) return std::nullopt;
  const std::string_view source = module.source;
  if (span->start > span->end || span->end > source.size() ||
      !is_char_boundary(source, span->start) ||
      !is_char_boundary(source, span->end)) {
    return std::nullopt;
  }
  return std::string(source.substr(span->start, span->end - span->start));
}

}  // namespace railvane
