// Symbol lookup: named function texts, the text fallback behind them, and
// brace matching.

#include "analyzers/javascript/symbols.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/javascript/identifier.h"
#include "analyzers/javascript/index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "core/text.h"

namespace railvane {

namespace {

const FixedRegex kDefaultSymbolRegex{
    "valid default symbol regex",
    R"((?m)\bexport\s+default\s+([A-Za-z_$][\w$]*)\s*;?)",
    PatternFamily::JavaScript};
const FixedRegex kDefaultFunctionRegex{
    "valid default function regex",
    R"((?m)\bexport\s+default\s+(?:async\s+)?function(?:\s+[A-Za-z_$][\w$]*)?\s*\()",
    PatternFamily::JavaScript};
const FixedRegex kFunctionDeclarationRegex{
    "valid function declaration regex",
    R"((?m)\b(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s+([A-Za-z_$][\w$]*)\s*\()",
    PatternFamily::JavaScript};
const FixedRegex kVariableDeclarationRegex{
    "valid variable declaration regex",
    R"((?m)\b(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=)",
    PatternFamily::JavaScript};

const FixedRegex kDefaultValueRegex{
    "valid default value regex",
    R"((?m)^[ \t]*(?:module\.exports\s*=|export\s+default\s)\s*)",
    PatternFamily::JavaScript};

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

// The end of a declaration's statement: the first ";" or line feed outside
// brackets and strings, white space right after the "=" skipped first; the
// text's end when there is none.
size_t statement_end(std::string_view source, size_t from) {
  size_t i = from;
  while (i < source.size() && (source[i] == ' ' || source[i] == '\t' ||
                               source[i] == '\n' || source[i] == '\r')) {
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
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if ((c == ';' || c == '\n') && depth == 0) {
      return i;
    }
    ++i;
  }
  return source.size();
}

}  // namespace

bool is_js_identifier(std::string_view text) {
  if (text.empty() || !is_ident_start(text[0])) return false;
  for (char c : text.substr(1)) {
    if (!is_ident_char(c)) return false;
  }
  return true;
}

namespace {

bool is_space_or_wide(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the `size` bytes at `at` may be a declared name: white space
// before them, and after them (past ASCII white space) "(", "=" or a byte
// outside ASCII.
bool is_declaration_site(std::string_view source, size_t at, size_t size) {
  if (at == 0 || !is_space_or_wide(source[at - 1])) return false;
  size_t i = at + size;
  while (i < source.size() && is_space_or_wide(source[i]) &&
         static_cast<unsigned char>(source[i]) < 0x80) {
    ++i;
  }
  return i < source.size() && (source[i] == '(' || source[i] == '=' ||
                               static_cast<unsigned char>(source[i]) >= 0x80);
}

// Calls `site` with each offset where `name` may be declared, until it
// returns true; true when one did.
template <class Site>
bool declaration_sites(std::string_view source, std::string_view name,
                       Site site) {
  // Names are often lower-case words: stops at their first letter would be
  // many.
  const size_t key = rare_byte(name);
  for (size_t at = find_word(source, name, 0, key);
       at != std::string_view::npos;
       at = find_word(source, name, at + 1, key)) {
    if (is_declaration_site(source, at, name.size()) && site(at)) return true;
  }
  return false;
}

// A name's kinds of declaration, with those another of its sites gives.
void add_kinds(JsTextDefinitions::DeclarableName& name,
               const JsTextDefinitions::DeclarableName& site) {
  name.function = name.function || site.function;
  name.variable = name.variable || site.variable;
}

// Which declarations may name what sits at the declaration site `at`: the
// word before the white space in front of it, or both when that white space
// is not plain ASCII.
JsTextDefinitions::DeclarableName site_keywords(std::string_view source,
                                                size_t at, size_t size) {
  JsTextDefinitions::DeclarableName out{source.substr(at, size)};
  size_t j = at;
  while (j > 0 && is_space_or_wide(source[j - 1])) {
    if (static_cast<unsigned char>(source[j - 1]) >= 0x80) {
      out.function = out.variable = true;
      return out;
    }
    --j;
  }
  const std::string_view before = source.substr(0, j);
  out.function = before.ends_with("function");
  out.variable = before.ends_with("const") || before.ends_with("let") ||
                 before.ends_with("var");
  return out;
}

}  // namespace

bool js_may_declare(std::string_view source, std::string_view name) {
  return declaration_sites(source, name, [](size_t) { return true; });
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

// The windows of the declarations `keyword\s+name\s*closer` in `source`,
// in order, each reaching back over the words of `prefixes` (in any order)
// before its keyword. Windows never overlap, and a match of a pattern made
// so lies in the window of its keyword. Nothing when a byte outside ASCII
// lies where the pattern may read white space or a name: then only the
// pattern can tell.
std::optional<std::vector<TextWindow>> declaration_windows(
    std::string_view source, std::initializer_list<std::string_view> keywords,
    std::initializer_list<std::string_view> prefixes, char closer) {
  std::vector<TextWindow> out;
  for (std::string_view keyword : keywords) {
    for (size_t at = find_word(source, keyword, 0, 1);
         at != std::string_view::npos;
         at = find_word(source, keyword, at + 1, 1)) {
      size_t end = at + keyword.size();
      const size_t name = end;
      while (end < source.size() && may_be_pattern_space(source[end])) ++end;
      if (end < source.size() && outside_ascii(source[end]))
        return std::nullopt;
      if (end == name) continue;
      const size_t name_start = end;
      while (end < source.size() && is_ident_char(source[end])) ++end;
      if (end == name_start) continue;
      while (end < source.size() && may_be_pattern_space(source[end])) ++end;
      if (end < source.size() && outside_ascii(source[end]))
        return std::nullopt;
      if (end >= source.size() || source[end] != closer) continue;
      size_t start = at;
      for (size_t words = 0; words < prefixes.size(); ++words) {
        size_t before = start;
        while (before > 0 && may_be_pattern_space(source[before - 1])) --before;
        if (before == start || before == 0) break;
        if (outside_ascii(source[before - 1])) return std::nullopt;
        size_t word = before;
        while (word > 0 && is_ident_char(source[word - 1])) --word;
        if (word > 0 && outside_ascii(source[word - 1])) return std::nullopt;
        const std::string_view text = source.substr(word, before - word);
        if (std::find(prefixes.begin(), prefixes.end(), text) ==
            prefixes.end()) {
          break;
        }
        start = word;
      }
      out.push_back({start, end + 1});
    }
  }
  std::sort(
      out.begin(), out.end(),
      [](const TextWindow& a, const TextWindow& b) { return a.from < b.from; });
  return out;
}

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
    : source_(source) {}

JsTextDefinitions::Declarations JsTextDefinitions::read_functions() const {
  Declarations out;
  for (const auto& m : find_all_in_windows(
           kFunctionDeclarationRegex.get(), source_,
           declaration_windows(source_, {"function"},
                               {"async", "default", "export"}, '('))) {
    out.push_back({m.group(source_, 1), m.start(), m.end()});
  }
  return out;
}

JsTextDefinitions::Declarations JsTextDefinitions::read_variables() const {
  Declarations out;
  for (const auto& m :
       find_all_in_windows(kVariableDeclarationRegex.get(), source_,
                           declaration_windows(source_, {"const", "let", "var"},
                                               {"export"}, '='))) {
    out.push_back({m.group(source_, 1), m.start(), m.end()});
  }
  return out;
}

std::optional<Span> JsTextDefinitions::find(std::string_view name) const {
  if (!is_symbol_name(name)) return std::nullopt;
  if (name == "default") {
    return default_export_.get([&]() -> std::optional<Span> {
      const DefaultExport d = find_default_export(source_);
      if (d.decided) return d.span;
      if (!d.target.empty()) return find(d.target);
      return find_named(name);
    });
  }
  return find_named(name);
}

std::optional<Span> JsTextDefinitions::find_named(std::string_view name) const {
  // Most names looked up are called, not declared, here: the declarations
  // are read only for the kinds that may name this.
  const std::optional<DeclarableName> kinds = declarable(name);
  if (!kinds) return std::nullopt;
  // Every declaration of one kind, in source order.
  if (kinds->function) {
    const Declarations& functions =
        functions_.get([&] { return read_functions(); });
    for (const Declaration& f : functions) {
      if (f.name == name) {
        return braced_span(source_, f.start, source_.find('{', f.end));
      }
    }
  }
  if (!kinds->variable) return std::nullopt;
  const Declarations& variables =
      variables_.get([&] { return read_variables(); });
  for (const Declaration& v : variables) {
    if (v.name == name) {
      return braced_span(source_, v.start,
                         variable_value_brace(source_, v.end));
    }
  }
  return std::nullopt;
}

std::optional<Span> JsTextDefinitions::find_value(
    std::string_view name, const std::vector<Span>& function_spans) const {
  if (!is_symbol_name(name)) return std::nullopt;
  const std::optional<DeclarableName> kinds = declarable(name);
  if (!kinds || !kinds->variable) return std::nullopt;
  const Declarations& variables =
      variables_.get([&] { return read_variables(); });
  for (const Declaration& v : variables) {
    if (v.name != name) continue;
    // Only the module's own value: a name declared inside a function is
    // another variable.
    const bool nested = std::any_of(
        function_spans.begin(), function_spans.end(),
        [&](const Span& f) { return f.start <= v.start && v.start < f.end; });
    if (nested) continue;
    return Span{v.start, statement_end(source_, v.end)};
  }
  return std::nullopt;
}

bool JsTextDefinitions::may_declare(std::string_view name) const {
  return !is_symbol_name(name) || declarable(name).has_value();
}

std::optional<JsTextDefinitions::DeclarableName> JsTextDefinitions::declarable(
    std::string_view name) const {
  // A search for one name passes over most of the text at a rare byte of
  // the name; the table reads every byte once. The first names a module is
  // asked for are searched for, and the table is read for a module asked
  // for more: a route of many schemas, or many routes of one file.
  constexpr uint32_t kSearchesBeforeTable = 4;
  if (declarable_.peek() == nullptr &&
      searches_.fetch_add(1, std::memory_order_relaxed) <
          kSearchesBeforeTable) {
    std::optional<DeclarableName> out;
    declaration_sites(source_, name, [&](size_t at) {
      const DeclarableName site = site_keywords(source_, at, name.size());
      if (!out) out = site;
      add_kinds(*out, site);
      return out->function && out->variable;
    });
    return out;
  }
  const std::vector<DeclarableName>& names = declarable_names();
  auto it = std::lower_bound(
      names.begin(), names.end(), name,
      [](const DeclarableName& d, std::string_view n) { return d.name < n; });
  if (it == names.end() || it->name != name) return std::nullopt;
  return *it;
}

const std::vector<JsTextDefinitions::DeclarableName>&
JsTextDefinitions::declarable_names() const {
  // A name made of identifier characters sits at a site only as a whole
  // run of them, so the runs at sites are every name that may be declared.
  // They are read back from the bytes that end a site: a whole run of them,
  // then ASCII white space, before "(", "=" or a byte outside ASCII. Those
  // bytes are far fewer than the run starts, and what is read back from
  // one lies after the byte read back to from the one before.
  return declarable_.get([&] {
    std::vector<DeclarableName> out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source_.data());
    for (size_t k = 0; k < source_.size(); ++k) {
      if (bytes[k] != '(' && bytes[k] != '=' && bytes[k] < 0x80) continue;
      size_t end = k;
      while (end > 0 && bytes[end - 1] < 0x80 &&
             is_space_or_wide(source_[end - 1]))
        --end;
      size_t at = end;
      while (at > 0 && is_ident_char(source_[at - 1])) --at;
      if (at < end && is_declaration_site(source_, at, end - at))
        out.push_back(site_keywords(source_, at, end - at));
    }
    std::sort(out.begin(), out.end(),
              [](const DeclarableName& a, const DeclarableName& b) {
                return a.name < b.name;
              });
    // One entry a name, for every kind that any of its sites may give.
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (kept > 0 && out[kept - 1].name == out[i].name) {
        add_kinds(out[kept - 1], out[i]);
      } else {
        out[kept++] = out[i];
      }
    }
    out.resize(kept);
    return out;
  });
}

std::optional<Span> JsTextDefinitions::find_default_value(
    const std::vector<Span>& function_spans) const {
  return default_value_.get([&] { return read_default_value(function_spans); });
}

std::optional<Span> JsTextDefinitions::read_default_value(
    const std::vector<Span>& function_spans) const {
  for (const auto& m : kDefaultValueRegex->find_all(source_)) {
    const bool nested = std::any_of(
        function_spans.begin(), function_spans.end(), [&](const Span& f) {
          return f.start <= m.start() && m.start() < f.end;
        });
    if (nested) continue;
    // Objects, functions and classes have members of their own to look up.
    const std::string_view value = source_.substr(m.end());
    for (std::string_view head :
         {"{", "[", "(", "function", "class", "async"}) {
      if (value.starts_with(head)) return std::nullopt;
    }
    const size_t end = statement_end(source_, m.end());
    // `module.exports = User;` hands on the value of the module's own User.
    std::string_view name = source_.substr(m.end(), end - m.end());
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' ||
                             name.back() == '\r' || name.back() == ';')) {
      name.remove_suffix(1);
    }
    if (is_js_identifier(name)) {
      if (std::optional<Span> named = find_value(name, function_spans)) {
        return named;
      }
    }
    return Span{m.start(), end};
  }
  return std::nullopt;
}

std::optional<std::string> js_symbol_source(const JsModule& module,
                                            std::string_view name,
                                            const JsTextDefinitions* text) {
  std::optional<Span> span;
  if (auto it = module.functions.find(name); it != module.functions.end()) {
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
