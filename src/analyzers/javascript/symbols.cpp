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

namespace {

bool is_symbol_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_ident_char(c)) return false;
  }
  return true;
}

// The default export's own span (set when it decides), or the name it
// exports.
struct DefaultExport {
  bool decided = false;
  std::optional<Span> span;
  std::string_view target;
};

DefaultExport find_default_export(std::string_view source) {
  DefaultExport out;
  if (auto m = kDefaultFunctionRegex->find(source)) {
    out.decided = true;
    out.span = braced_span(source, m->start(), source.find('{', m->end()));
  } else if (auto symbol = kDefaultSymbolRegex->find(source)) {
    out.target = symbol->group(source, 1);
    out.decided = out.target == "default";
  }
  return out;
}

}  // namespace

std::optional<Span> find_js_symbol_span(std::string_view source,
                                        std::string_view name) {
  if (!is_symbol_name(name)) return std::nullopt;
  if (name == "default") {
    const DefaultExport d = find_default_export(source);
    if (d.decided) return d.span;
    if (!d.target.empty()) return find_js_symbol_span(source, d.target);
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

JsTextDefinitions::JsTextDefinitions(std::string_view source)
    : source_(source) {
  for (const auto& m : kFunctionDeclarationRegex->find_all(source)) {
    functions_.push_back({m.group(source, 1), m.start(), m.end()});
  }
  for (const auto& m : kVariableDeclarationRegex->find_all(source)) {
    variables_.push_back({m.group(source, 1), m.start(), m.end()});
  }
}

std::optional<Span> JsTextDefinitions::find(std::string_view name) const {
  if (!is_symbol_name(name)) return std::nullopt;
  if (name == "default") {
    const DefaultExport d = find_default_export(source_);
    if (d.decided) return d.span;
    if (!d.target.empty()) return find(d.target);
  }
  for (const Declaration& f : functions_) {
    if (f.name == name) {
      return braced_span(source_, f.start, source_.find('{', f.end));
    }
  }
  for (const Declaration& v : variables_) {
    if (v.name == name) {
      return braced_span(source_, v.start,
                         variable_value_brace(source_, v.end));
    }
  }
  return std::nullopt;
}

std::optional<std::string> js_symbol_source(const JsModule& module,
                                            std::string_view name,
                                            const JsTextDefinitions* text) {
  std::optional<Span> span;
  if (auto it = module.functions.find(std::string(name));
      it != module.functions.end()) {
    span = it->second;
  } else if (text) {
    span = text->find(name);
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
