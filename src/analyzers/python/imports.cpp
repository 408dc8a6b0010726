// The text side of the Python reader: aliases, from-imports and plain
// imports found by patterns over the raw source.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "analyzers/python/reader.h"
#include "analyzers/text/line_index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "core/text.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

// Each pattern only matches at a line start, so it is tried anchored at the
// line starts that a plain scan lets through rather than searched for over
// the whole text. The patterns capture nothing: RE2 finds the groups of
// patterns this large with its slowest matcher, so the scans below take
// them from the match.
const FixedRegex kAliasRegex{
    "valid Python alias regex",
    R"((?m)^[ \t]*[A-Za-z_]\w*\s*=\s*[A-Za-z_]\w*\s*(?:\(|\.))",
    PatternFamily::Python};
const FixedRegex kFromImportRegex{
    "valid Python import regex", R"((?m)^\s*from\s+[\.\w]+\s+import\s+[^#\n]+)",
    PatternFamily::Python};
const FixedRegex kImportRegex{"valid Python import regex",
                              R"((?m)^\s*import\s+[^#\n]+)",
                              PatternFamily::Python};

// Whether a match may start at a line start, and from where to look for the
// next line start when not: the verdict holds for every line start before
// that offset too.
struct LineStartCheck {
  bool may_match = false;
  size_t next = 0;
  // Where a match from this line start ends at the latest: the pattern is
  // tried on the text up to there.
  size_t match_end = std::string_view::npos;
};

// The matches, as find_all gives them, of a pattern that only matches at
// line starts, tried at the line starts that `check` lets through.
template <class Check>
std::vector<Span> matches_at_line_starts(std::string_view text,
                                         const UnicodeRegex& regex,
                                         Check check) {
  std::vector<Span> out;
  size_t from = 0;
  while (true) {
    size_t start = from;
    if (start > 0) {
      const size_t feed = text.find('\n', start - 1);
      if (feed == std::string_view::npos) break;
      start = feed + 1;
    }
    if (start >= text.size()) break;
    const LineStartCheck verdict = check(start);
    if (verdict.may_match) {
      const size_t end = std::min(verdict.match_end, text.size());
      if (auto m = regex.match_prefix(text.substr(start, end - start))) {
        out.push_back({start, start + m->end()});
        from = std::max<size_t>(out.back().end, start + 1);
        continue;
      }
    }
    from = std::max(verdict.next, start + 1);
  }
  return out;
}

// `name = name(` or `name = name.` at the start of a line: an ASCII name
// start after spaces and tabs, word characters, white space, "=", white
// space, another name, white space, then "(" or "." (any byte past ASCII
// may belong to either of the classes around it). Most assignments fail
// here, before the pattern is tried; a match ends at that "(" or ".", the
// first after the "=".
auto alias_check(std::string_view source) {
  return [source](size_t start) {
    const size_t n = source.size();
    size_t i = start;
    while (i < n && (source[i] == ' ' || source[i] == '\t')) ++i;
    auto name_then_space = [&] {
      if (i >= n || !is_ascii_name_start(source[i])) return false;
      i = end_of_space_run(source, end_of_word_run(source, i));
      return true;
    };
    bool may_match = name_then_space() && i < n && source[i] == '=';
    if (may_match) {
      i = end_of_space_run(source, i + 1);
      may_match =
          name_then_space() && i < n && (source[i] == '(' || source[i] == '.');
    }
    return LineStartCheck{may_match, start + 1, i + 1};
  };
}

// The offset of the first White_Space character at or after `offset`.
size_t skip_non_white_space(std::string_view text, size_t offset) {
  while (offset < text.size()) {
    size_t len = 0;
    if (is_white_space(decode_utf8(text, offset, len))) break;
    offset += len;
  }
  return offset;
}

// What `import\s+([^#\n]+)` captures when it matches at `keyword` and ends
// at `end`: the white space after the word goes to `\s+` as far as it
// leaves the group a character that is not "#" nor a line feed; otherwise
// the group is the last character, a white space one.
std::string_view imported_names(std::string_view source, size_t keyword,
                                size_t end) {
  size_t start = skip_white_space(source, keyword + 6);
  if (start >= end) {
    start = end - 1;
    while (start > keyword &&
           (static_cast<unsigned char>(source[start]) & 0xC0) == 0x80)
      --start;
  }
  return source.substr(start, end - start);
}

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(',', start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string_view strip_parentheses(std::string_view text) {
  while (!text.empty() && (text.front() == '(' || text.front() == ')'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == '(' || text.back() == ')'))
    text.remove_suffix(1);
  return text;
}

// `^\s*` also takes the blank lines above a statement: its line is the line
// of its first character that is not white space.
// The tree reads nearly every import: the line table is built for the
// first one it did not.
class LazyLines {
 public:
  explicit LazyLines(std::string_view source) : source_(source) {}

  uint32_t line_of(size_t offset) {
    if (!lines_) lines_.emplace(source_);
    return lines_->line_of(offset);
  }

 private:
  std::string_view source_;
  std::optional<LineIndex> lines_;
};

uint32_t statement_line(std::string_view source, LazyLines& lines,
                        const Span& match) {
  return lines.line_of(skip_white_space(source, match.start));
}

ImportRecord import_record(std::string_view specifier,
                           std::string_view imported, std::string_view local,
                           SharedPath resolved, uint32_t line) {
  ImportRecord record;
  record.specifier = std::string(specifier);
  record.local_names.emplace_back(local);
  record.bindings.push_back({std::string(imported), std::string(local)});
  record.resolved = std::move(resolved);
  record.line = line;
  return record;
}

// Statements the tree read, by offset: a text match that starts inside one
// is left to the tree's record.
class TreeImports {
 public:
  explicit TreeImports(const std::vector<PyImportStatement>& statements)
      : statements_(statements) {}

  // Offsets come ascending.
  bool covers(size_t offset) {
    while (next_ < statements_.size() && statements_[next_].span.end <= offset)
      ++next_;
    return next_ < statements_.size() &&
           statements_[next_].span.start <= offset;
  }

 private:
  const std::vector<PyImportStatement>& statements_;
  size_t next_ = 0;
};

// A statement that starts with `keyword` after white space, which may span
// blank lines: every line start in that white space gets the same verdict.
// One the tree read is not tried: its record is the tree's, and a match
// there would end on its own line, where no other line starts.
auto keyword_check(std::string_view source, std::string_view keyword,
                   TreeImports tree) {
  return [source, keyword, tree](size_t start) mutable {
    const size_t first = skip_white_space(source, start);
    return LineStartCheck{
        source.substr(first).starts_with(keyword) && !tree.covers(first),
        first + 1};
  };
}

// The record of one imported name of a from-import; `module` keeps its dots.
ImportRecord from_import_record(std::string_view module,
                                std::string_view imported,
                                std::string_view local, const fs::path& file,
                                const PyModuleResolver& resolver,
                                uint32_t line) {
  const std::string_view specifier =
      module.substr(std::min(module.find_first_not_of('.'), module.size()));
  auto resolution = resolver.resolve(file, module, imported);
  SharedPath resolved;
  // A name that is a module of the package binds that module, as
  // `import package.name as name` would.
  const bool submodule = resolution && resolution->submodule;
  if (resolution) resolved = std::move(resolution->path);
  return import_record(specifier, submodule ? "*" : imported, local,
                       std::move(resolved), line);
}

// `import a.b.c` binds `a`, as Python does; `import a.b as x` binds `x`.
ImportRecord plain_import_record(std::string_view module,
                                 std::optional<std::string_view> alias,
                                 const fs::path& file,
                                 const PyModuleResolver& resolver,
                                 uint32_t line) {
  const std::string_view local =
      alias ? *alias
            : module.substr(0, std::min(module.find('.'), module.size()));
  auto resolution = resolver.resolve(file, module, std::nullopt);
  SharedPath resolved;
  if (resolution) resolved = std::move(resolution->path);
  return import_record(module, "*", local, std::move(resolved), line);
}

void tree_imports(const std::vector<PyImportStatement>& statements,
                  const fs::path& file, const PyModuleResolver& resolver,
                  std::vector<ImportRecord>& out) {
  for (const PyImportStatement& s : statements) {
    for (const PyImportName& name : s.names) {
      if (s.from) {
        out.push_back(from_import_record(s.module, name.imported, name.local,
                                         file, resolver, s.line));
      } else {
        std::optional<std::string_view> alias;
        if (name.local != name.imported) alias = name.local;
        out.push_back(
            plain_import_record(name.imported, alias, file, resolver, s.line));
      }
    }
  }
}

void from_imports(std::string_view source, LazyLines& lines,
                  const fs::path& file, const PyModuleResolver& resolver,
                  TreeImports tree, std::vector<ImportRecord>& out) {
  for (const Span& m :
       matches_at_line_starts(source, kFromImportRegex.get(),
                              keyword_check(source, "from", tree))) {
    if (tree.covers(skip_white_space(source, m.start))) continue;
    // `\s*from\s+([\.\w]+)\s+import`: the module is the word after "from".
    const size_t module_start =
        skip_white_space(source, skip_white_space(source, m.start) + 4);
    const size_t module_end = skip_non_white_space(source, module_start);
    const std::string_view module =
        source.substr(module_start, module_end - module_start);
    const std::string_view names =
        imported_names(source, skip_white_space(source, module_end), m.end);
    const uint32_t line = statement_line(source, lines, m);
    for (std::string_view piece : split_commas(names)) {
      piece = strip_parentheses(trim_white_space(piece));
      if (piece.empty()) continue;
      const auto words = split_white_space(piece);
      const std::string_view imported =
          words.empty() ? std::string_view{} : words[0];
      const std::string_view local = words.size() >= 3 ? words[2] : imported;
      out.push_back(
          from_import_record(module, imported, local, file, resolver, line));
    }
  }
}

void plain_imports(std::string_view source, LazyLines& lines,
                   const fs::path& file, const PyModuleResolver& resolver,
                   TreeImports tree, std::vector<ImportRecord>& out) {
  for (const Span& m : matches_at_line_starts(
           source, kImportRegex.get(), keyword_check(source, "import", tree))) {
    if (tree.covers(skip_white_space(source, m.start))) continue;
    const uint32_t line = statement_line(source, lines, m);
    const std::string_view names =
        imported_names(source, skip_white_space(source, m.start), m.end);
    for (std::string_view piece : split_commas(names)) {
      const auto words = split_white_space(piece);
      const std::string_view module =
          words.empty() ? std::string_view{} : words[0];
      std::optional<std::string_view> alias;
      if (words.size() >= 3) alias = words[2];
      out.push_back(plain_import_record(module, alias, file, resolver, line));
    }
  }
}

// Functions nest, so the innermost span holding an offset is the narrowest.
// Offsets come ascending; `spans` ascend by start.
class InnermostSpan {
 public:
  explicit InnermostSpan(const std::vector<Span>& spans) : spans_(spans) {}

  std::optional<Span> at(uint64_t offset) {
    while (next_ < spans_.size() && spans_[next_].start <= offset)
      open_.push_back(spans_[next_++]);
    // Spans that ended lie either on top or under a later, disjoint one,
    // which is dropped first; the top that holds the offset is the
    // innermost.
    while (!open_.empty() && open_.back().end <= offset) open_.pop_back();
    if (open_.empty()) return std::nullopt;
    return open_.back();
  }

 private:
  const std::vector<Span>& spans_;
  size_t next_ = 0;
  std::vector<Span> open_;
};

}  // namespace

PyTextRecords extract_py_text_records(std::string_view source,
                                      const fs::path& file,
                                      const PyModuleResolver& resolver,
                                      const PySyntaxFacts& facts) {
  const std::vector<Span>& function_spans = facts.function_spans;
  PyTextRecords out;
  if (source.find('=') != std::string_view::npos) {
    InnermostSpan innermost(function_spans);
    for (const Span& m : matches_at_line_starts(source, kAliasRegex.get(),
                                                alias_check(source))) {
      // `[ \t]*(name)\s*=\s*(name)\s*(?:\(|\.)`: one "=", and names hold no
      // white space.
      const size_t equals = source.find('=', m.start);
      AliasRecord alias;
      alias.local = trim_white_space(source.substr(m.start, equals - m.start));
      alias.target =
          trim_white_space(source.substr(equals + 1, m.end - 1 - (equals + 1)));
      alias.offset = m.start;
      alias.enclosing_function = innermost.at(alias.offset);
      out.aliases.push_back(std::move(alias));
    }
  }
  // Both import patterns need the word.
  if (source.find("import") != std::string_view::npos) {
    LazyLines lines(source);
    tree_imports(facts.imports, file, resolver, out.imports);
    from_imports(source, lines, file, resolver, TreeImports(facts.imports),
                 out.imports);
    plain_imports(source, lines, file, resolver, TreeImports(facts.imports),
                  out.imports);
    std::stable_sort(out.imports.begin(), out.imports.end(),
                     [](const ImportRecord& a, const ImportRecord& b) {
                       if (a.line != b.line) return a.line < b.line;
                       return a.specifier < b.specifier;
                     });
  }
  return out;
}

}  // namespace railvane
