#include "analyzers/javascript/text_patterns.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace railvane {

namespace {

const FixedRegex kAliasRegex{
    "valid JavaScript alias regex",
    R"((?m)\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:new\s+)?([A-Za-z_$][\w$]*)\s*(?:\(|\.))",
    PatternFamily::JavaScriptIndex};
const FixedRegex kImportFromRegex{
    "valid import regex",
    R"((?m)^[ \t]*import[ \t]+([^;]+?)[ \t\r\n]+from[ \t]+[\"']([^\"']+)[\"'])",
    PatternFamily::JavaScriptIndex};
const FixedRegex kSideEffectImportRegex{
    "valid import regex", R"((?m)^\s*import\s+[\"']([^\"']+)[\"'])",
    PatternFamily::JavaScriptIndex};
const FixedRegex kRequireRegex{
    "valid require regex",
    R"((?m)^\s*(?:const|let|var)\s+(.+?)\s*=\s*require\(\s*[\"']([^\"']+)[\"']\s*\))",
    PatternFamily::JavaScriptIndex};
const FixedRegex kStarReexportRegex{
    "valid star re-export regex",
    R"((?m)\bexport\s*\*\s*from\s*["']([^"']+)["'])",
    PatternFamily::JavaScriptIndex};
const FixedRegex kNamedReexportRegex{
    "valid named re-export regex",
    R"((?m)\bexport\s*\{([^}]*)\}\s*from\s*["']([^"']+)["'])",
    PatternFamily::JavaScriptIndex};

// A short look ahead from a place where a match might start, answering
// "may a match start here?". It reads ASCII only (no NUL, which it uses for
// "nothing") and a bounded number of bytes: at any other byte, or past the
// bound, it gives up, and a look that gave up answers yes (the pattern
// itself then decides).
class Look {
 public:
  Look(std::string_view text, size_t at)
      : text_(text), i_(at), end_(std::min(text.size(), at + kLimit)) {}

  bool gave_up() const { return gave_up_; }
  size_t pos() const { return i_; }
  void seek(size_t at) { i_ = at; }
  void skip() { ++i_; }

  // The next byte; 0 at the end of the text or after giving up.
  char peek() {
    if (gave_up_) return 0;
    if (i_ >= end_) {
      gave_up_ = end_ < text_.size();
      return 0;
    }
    const char c = text_[i_];
    if (static_cast<unsigned char>(c) >= 0x80 || c == 0) {
      gave_up_ = true;
      return 0;
    }
    return c;
  }
  bool next_is(char c) { return peek() == c; }
  void peek_beyond() { gave_up_ = true; }

  // \s*: the number of characters skipped.
  size_t spaces() {
    size_t n = 0;
    while (is_ascii_space(peek())) {
      ++i_;
      ++n;
    }
    return n;
  }

  bool literal(std::string_view word) {
    for (char c : word) {
      if (peek() != c) return false;
      ++i_;
    }
    return true;
  }

  // [A-Za-z_$][\w$]*, empty when there is none.
  std::string_view identifier() {
    const size_t start = i_;
    const char first = peek();
    if (!is_ascii_name_start(first) && first != '$') {
      return {};
    }
    ++i_;
    while (true) {
      const char c = peek();
      if (!is_ascii_word(c) && c != '$') break;
      ++i_;
    }
    return text_.substr(start, i_ - start);
  }

 private:
  // Longer than any real declaration head; keeps each look short however
  // the text is made.
  static constexpr size_t kLimit = 256;

  std::string_view text_;
  size_t i_;
  size_t end_;
  bool gave_up_ = false;
};

bool declaration_keyword(Look& look) {
  return look.literal("const") || look.literal("let") || look.literal("var");
}

// Each check reads what its pattern requires right after the start.

// The alias match at `at` (a declaration keyword not preceded by an ASCII
// word character), read as the pattern reads it: after "=", "new" and white
// space before a name is tried first. Empty when there is none or when the
// look gave up.
std::optional<RegexMatch> read_alias(std::string_view text, size_t at,
                                     Look& look) {
  if (at > 0 && static_cast<unsigned char>(text[at - 1]) >= 0x80) {
    look.peek_beyond();  // whether \b holds needs the Unicode tables
    return std::nullopt;
  }
  if (!declaration_keyword(look) || look.spaces() == 0) return std::nullopt;
  const size_t name = look.pos();
  const size_t name_end = name + look.identifier().size();
  if (name_end == name) return std::nullopt;
  look.spaces();
  if (!look.literal("=")) return std::nullopt;
  look.spaces();
  auto target_call = [&]() -> std::optional<RegexMatch> {
    const size_t target = look.pos();
    const size_t target_end = target + look.identifier().size();
    if (target_end == target) return std::nullopt;
    look.spaces();
    if (!look.next_is('(') && !look.next_is('.')) return std::nullopt;
    look.skip();
    RegexMatch m;
    m.groups = {{at, look.pos(), true},
                {name, name_end, true},
                {target, target_end, true}};
    return m;
  };
  const size_t value = look.pos();
  if (look.literal("new") && look.spaces() > 0) {
    if (auto m = target_call()) return m;
  }
  if (look.gave_up()) return std::nullopt;
  look.seek(value);
  return target_call();
}

bool is_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// A quoted module text at the look, ["']([^"']+)["']: the offsets of what
// lies between the quotes, with the look past the closing one.
std::optional<std::pair<size_t, size_t>> quoted_specifier(Look& look) {
  if (!look.next_is('"') && !look.next_is('\'')) return std::nullopt;
  look.skip();
  const size_t start = look.pos();
  for (char c = look.peek(); c != 0 && c != '"' && c != '\''; c = look.peek())
    look.skip();
  const size_t end = look.pos();
  if (end == start || (!look.next_is('"') && !look.next_is('\'')))
    return std::nullopt;
  look.skip();
  return std::make_pair(start, end);
}

// The match of the shortest part from the look, ending before `stop`,
// that `tail(end)` completes: a lazy part as the patterns read it.
template <class Tail>
std::optional<RegexMatch> shortest_completed(Look& look, char stop,
                                             const Tail& tail) {
  for (char c = look.peek(); c != 0 && c != stop; c = look.peek()) {
    look.skip();
    const size_t end = look.pos();
    if (auto m = tail(end)) return m;
    look.seek(end);
  }
  return std::nullopt;
}

// The import-from match at the line start `at`, read as the pattern reads it
// with all the spaces and tabs after "import" taken before the clause: the
// clause ends at the first white space that " from 'x'" follows. Empty when
// there is no such end before a ";" or the look gave up: then the pattern
// decides (it may still match with white space in the clause).
std::optional<RegexMatch> read_import_from(size_t at, Look& look) {
  while (is_space_or_tab(look.peek())) look.skip();
  if (!look.literal("import") || !is_space_or_tab(look.peek()))
    return std::nullopt;
  while (is_space_or_tab(look.peek())) look.skip();
  const size_t clause = look.pos();
  // [ \t\r\n]+from[ \t]+["']([^"']+)["'] at `end`; each run is followed by
  // what it cannot take, so its longest form is the only one that can match.
  auto tail = [&](size_t end) -> std::optional<RegexMatch> {
    size_t white = 0;
    for (char c = look.peek(); c == '\r' || c == '\n' || is_space_or_tab(c);
         c = look.peek()) {
      look.skip();
      ++white;
    }
    if (white == 0 || !look.literal("from") || !is_space_or_tab(look.peek()))
      return std::nullopt;
    while (is_space_or_tab(look.peek())) look.skip();
    const auto quoted = quoted_specifier(look);
    if (!quoted) return std::nullopt;
    const auto [specifier, specifier_end] = *quoted;
    RegexMatch m;
    m.groups = {{at, look.pos(), true},
                {clause, end, true},
                {specifier, specifier_end, true}};
    return m;
  };
  // The clause is lazy: the shortest one that the tail completes.
  return shortest_completed(look, ';', tail);
}

// The require match at the line start `at`, read as the pattern reads it
// with all the white space after the keyword taken before the declared
// part: that part ends on its line at the first place that
// `= require("x")` follows, across white space. Empty when there is none
// before the line ends or the look gave up: then the pattern decides.
std::optional<RegexMatch> read_require(size_t at, Look& look) {
  look.spaces();
  // Each keyword from the same place: a failed one may have read a part.
  const size_t keyword = look.pos();
  bool declares = false;
  for (std::string_view word : {"const", "let", "var"}) {
    look.seek(keyword);
    if ((declares = look.literal(word))) break;
  }
  if (!declares || look.spaces() == 0) return std::nullopt;
  const size_t pattern = look.pos();
  // \s*=\s*require\(\s*["']([^"']+)["']\s*\) at `end`; each run is followed
  // by what it cannot take, so its longest form is the only one that can
  // match.
  auto tail = [&](size_t end) -> std::optional<RegexMatch> {
    look.spaces();
    if (!look.literal("=")) return std::nullopt;
    look.spaces();
    if (!look.literal("require(")) return std::nullopt;
    look.spaces();
    const auto quoted = quoted_specifier(look);
    if (!quoted) return std::nullopt;
    const auto [specifier, specifier_end] = *quoted;
    look.spaces();
    if (!look.literal(")")) return std::nullopt;
    RegexMatch m;
    m.groups = {{at, look.pos(), true},
                {pattern, end, true},
                {specifier, specifier_end, true}};
    return m;
  };
  // The declared part is lazy, and "." does not take a line feed.
  return shortest_completed(look, '\n', tail);
}

bool may_start_side_effect_import(std::string_view text, size_t at) {
  Look look(text, at);
  if (!look.literal("import") || look.spaces() == 0) return look.gave_up();
  return look.next_is('"') || look.next_is('\'') || look.gave_up();
}

// After the keyword and white space, the declared part runs on one line up
// to an "=" (or to the line end, with only white space after it before the
// "="); white space and "require(" follow that "=".
bool may_start_require(std::string_view text, size_t at) {
  Look look(text, at);
  if (!declaration_keyword(look)) return look.gave_up();
  const size_t keyword_end = look.pos();
  if (look.spaces() == 0) return look.gave_up();
  auto require_after = [&](size_t equals) {
    Look rest(text, equals + 1);
    rest.spaces();
    return rest.literal("require(") || rest.gave_up();
  };
  bool text_seen = false;   // something other than white space after it
  bool line_ended = false;  // a line feed after that
  for (char c = look.peek(); c != 0; look.skip(), c = look.peek()) {
    if (is_ascii_space(c)) {
      line_ended = line_ended || (c == '\n' && text_seen);
      continue;
    }
    const bool may_be_it = c == '=' && look.pos() >= keyword_end + 2;
    if (may_be_it && require_after(look.pos())) return true;
    if (line_ended) return false;  // only that "=" could follow the line
    text_seen = true;
  }
  return look.gave_up();
}

bool may_start_import_from(std::string_view text, size_t at) {
  Look look(text, at);
  return (look.literal("import") &&
          (look.next_is(' ') || look.next_is('\t'))) ||
         look.gave_up();
}

bool may_start_export(std::string_view text, size_t at, char next) {
  Look look(text, at);
  if (!look.literal("export")) return look.gave_up();
  look.spaces();
  return look.next_is(next) || look.gave_up();
}

// A keyword to search for by its byte at `key`: one rare in code where the
// keyword has one (the "x" of "export"), so that the search stops at few
// places that are not the keyword.
struct Keyword {
  std::string_view word;
  size_t key = 0;
};

// Offsets of `words` in `text` not preceded by an ASCII word character (a
// \b before them may hold), ascending, that pass `check`.
template <class Check>
std::vector<size_t> word_starts(std::string_view text,
                                std::initializer_list<Keyword> words,
                                Check check) {
  std::vector<size_t> out;
  for (const Keyword& word : words) {
    for (size_t at = find_word(text, word.word, 0, word.key);
         at != std::string_view::npos;
         at = find_word(text, word.word, at + 1, word.key)) {
      if (at > 0 && is_ascii_word(text[at - 1])) continue;
      if (check(text, at)) out.push_back(at);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Line starts (offset 0 and after each line feed, as `lines` lists them)
// whose first word, after white space, may start a match by `check`. With
// `tabs_only` the white space is spaces and tabs on the line; otherwise it
// is \s*, across line ends, and a byte outside ASCII in it makes the line
// a start.
template <class Check>
std::vector<size_t> line_starts(std::string_view text,
                                const std::vector<size_t>& lines,
                                bool tabs_only, Check check) {
  std::vector<size_t> out;
  size_t first = 0;  // first byte after white space for the last line
  bool last = false;
  bool known = false;
  for (size_t line : lines) {
    if (line >= text.size()) break;
    if (!known || first < line) {
      size_t i = line;
      if (tabs_only) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        last = check(text, i);
      } else {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        last = i < text.size() &&
               (static_cast<unsigned char>(text[i]) >= 0x80 || check(text, i));
      }
      first = i;
      known = !tabs_only;  // lines of a \s* run share their first word
    }
    if (last) out.push_back(line);
  }
  return out;
}

bool reads_line_starts(JsTextPattern pattern) {
  return pattern == JsTextPattern::ImportFrom ||
         pattern == JsTextPattern::SideEffectImport ||
         pattern == JsTextPattern::Require;
}

// `lines` is needed only for the patterns that reads_line_starts().
std::vector<size_t> candidate_starts(JsTextPattern pattern,
                                     std::string_view text,
                                     const LineIndex* lines) {
  switch (pattern) {
    case JsTextPattern::Alias:
      return word_starts(text, {{"const"}, {"let"}, {"var"}},
                         [](std::string_view, size_t) { return true; });
    case JsTextPattern::ImportFrom:
      return line_starts(text, lines->line_starts, true, may_start_import_from);
    case JsTextPattern::SideEffectImport:
      return line_starts(text, lines->line_starts, false,
                         may_start_side_effect_import);
    case JsTextPattern::Require:
      if (text.find("require(") == std::string_view::npos) return {};
      return line_starts(text, lines->line_starts, false, may_start_require);
    case JsTextPattern::StarReexport:
      return word_starts(text, {{"export", 1}},
                         [](std::string_view t, size_t at) {
                           return may_start_export(t, at, '*');
                         });
    case JsTextPattern::NamedReexport:
      return word_starts(text, {{"export", 1}},
                         [](std::string_view t, size_t at) {
                           return may_start_export(t, at, '{');
                         });
  }
  return {};
}

}  // namespace

const UnicodeRegex& js_text_pattern_regex(JsTextPattern pattern) {
  // Compiled once; later calls skip the compile-once lock.
  static const UnicodeRegex* const regexes[] = {
      &kAliasRegex.get(),
      &kImportFromRegex.get(),
      &kSideEffectImportRegex.get(),
      &kRequireRegex.get(),
      &kStarReexportRegex.get(),
      &kNamedReexportRegex.get(),
  };
  return *regexes[static_cast<size_t>(pattern)];
}

std::vector<RegexMatch> find_js_text_pattern(JsTextPattern pattern,
                                             std::string_view text) {
  if (!reads_line_starts(pattern))
    return find_js_text_pattern(pattern, text, LineIndex());
  return find_js_text_pattern(pattern, text, LineIndex(text));
}

std::vector<RegexMatch> find_js_text_pattern(JsTextPattern pattern,
                                             std::string_view text,
                                             const LineIndex& lines) {
  // No match starts between the candidates, so the leftmost match from the
  // next candidate is the leftmost from the end of the last match. Searches
  // never overlap: the text is read at most once however the candidates
  // fail.
  const UnicodeRegex& regex = js_text_pattern_regex(pattern);
  std::vector<RegexMatch> out;
  size_t pos = 0;
  for (size_t start : candidate_starts(pattern, text, &lines)) {
    if (start < pos) continue;
    std::optional<RegexMatch> m;
    if (pattern == JsTextPattern::Alias) {
      // Aliases are common enough that taking the groups from the pattern
      // engine costs more than finding them; it decides what the plain
      // reading cannot.
      Look look(text, start);
      m = read_alias(text, start, look);
      if (!m && !look.gave_up()) continue;
    } else if (pattern == JsTextPattern::ImportFrom) {
      Look look(text, start);
      m = read_import_from(start, look);
    } else if (pattern == JsTextPattern::Require) {
      Look look(text, start);
      m = read_require(start, look);
    }
    if (!m) m = regex.find(text, start);
    if (!m) break;
    pos = std::max(m->end(), m->start() + 1);  // these patterns are never empty
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace railvane
