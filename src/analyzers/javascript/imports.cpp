/*
 * Turns the text of one JavaScript or TypeScript module into sorted records of its imports,
 * re-exports and aliases. Fixed patterns find the statements; small string helpers then cut the
 * captured clauses into pairs of a source name and the name it takes, and the resolver maps each
 * specifier to a local file where it can. extract_js_text_records drives this, and puts each alias
 * in its innermost function through one sweep over the function spans. Imports and re-exports are
 * collected pattern by pattern, so they are sorted stably and stripped of duplicates at the end.
 */
#include "analyzers/javascript/imports.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "analyzers/javascript/symbols.h"
#include "analyzers/javascript/text_patterns.h"
#include "core/text.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view text) {
  return trim_white_space(text);
}

// Needs a space after the word, so callers trim first: in `import type from "x"` the trimmed
// clause is just "type", which stays and becomes the default import's name.
std::string_view strip_type_prefixes(std::string_view text) {
  while (text.substr(0, 5) == "type ") text.remove_prefix(5);
  return text;
}

// Gives at least one piece, and keeps empty ones: "a,,b" gives "a", "" and "b", and a trailing
// comma gives a last empty piece. Callers drop the pieces that yield no name. The pieces are views
// into `text`.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// "a", "a as b" (after "type " prefixes): the name and the name it takes.
// Empty names when the piece gives no simple identifiers.
std::pair<std::string_view, std::string_view> renamed_piece(
    std::string_view piece) {
  auto w = split_white_space(strip_type_prefixes(trim(piece)));
  if (w.empty() || !is_js_identifier(w[0])) return {};
  // "a as b" splits into three words and takes the third; a lone "a" keeps its own name on both
  // sides.
  std::string_view other = (w.size() >= 3 && w[1] == "as") ? w[2] : w[0];
  if (!is_js_identifier(other)) return {};
  return {w[0], other};
}

void add_binding(std::vector<ImportBinding>& out, std::string_view imported,
                 std::string_view local) {
  out.push_back({std::string(imported), std::string(local)});
}

// Reads the part between "import" and "from". For `React, { useState as s }` the text before the
// comma gives default as React, then the braced rest gives useState as s. A clause that opens with
// "*" or "{" has no default name and goes straight to the rest.
std::vector<ImportBinding> import_clause_bindings(
    std::string_view clause_text) {
  std::vector<ImportBinding> out;
  std::string_view clause = trim(strip_type_prefixes(trim(clause_text)));
  std::string_view rest = clause;
  if (clause.empty() || (clause[0] != '*' && clause[0] != '{')) {
    size_t comma = clause.find(',');
    std::string_view name = trim(clause.substr(0, comma));
    if (is_js_identifier(name)) add_binding(out, "default", name);
    // Without a comma the substr above took the whole clause, so nothing is left to read.
    if (comma == std::string_view::npos) return out;
    rest = clause.substr(comma + 1);
  }
  rest = trim(rest);
  // A namespace import binds the whole module, recorded under the imported name "*"; no named list
  // can follow it.
  if (rest.substr(0, 5) == "* as ") {
    std::string_view name = trim(rest.substr(5));
    if (is_js_identifier(name)) add_binding(out, "*", name);
    return out;
  }
  // Strips the braces at both ends. For "{}" no other character is found, and the empty view
  // stands in, since substr would throw when given npos as its start.
  size_t first = rest.find_first_not_of("{}");
  size_t last = rest.find_last_not_of("{}");
  rest = first == std::string_view::npos ? std::string_view{}
                                         : rest.substr(first, last + 1 - first);
  for (auto piece : split(rest, ',')) {
    auto [imported, local] = renamed_piece(piece);
    if (!imported.empty()) add_binding(out, imported, local);
  }
  return out;
}

// Reads the left side of a require assignment. `{ a, b: c }` gives a as a and b as c, the colon
// doing what "as" does in an import; a plain name is recorded as the default import. Pieces whose
// names are not simple identifiers are left out.
std::vector<ImportBinding> require_bindings(std::string_view pattern_text) {
  std::vector<ImportBinding> out;
  std::string_view pattern = trim(pattern_text);
  if (!pattern.empty() && pattern.front() == '{' && pattern.back() == '}' &&
      pattern.size() >= 2) {
    for (auto raw : split(pattern.substr(1, pattern.size() - 2), ',')) {
      std::string_view piece = trim(raw);
      size_t colon = piece.find(':');
      std::string_view imported = trim(piece.substr(0, colon));
      std::string_view local = colon == std::string_view::npos
                                   ? imported
                                   : trim(piece.substr(colon + 1));
      if (imported.empty() || !is_js_identifier(imported) ||
          !is_js_identifier(local)) {
        continue;
      }
      add_binding(out, imported, local);
    }
  } else if (is_js_identifier(pattern)) {
    add_binding(out, "default", pattern);
  }
  return out;
}

ImportRecord make_import(std::string_view specifier,
                         std::vector<ImportBinding> bindings, uint32_t line,
                         const fs::path& root, const fs::path& path,
                         const ModuleResolver& resolver) {
  // Ordered by local name so that duplicates become neighbours. The sort is stable, so of two
  // bindings with one local name the first in the source is the one unique keeps.
  std::stable_sort(bindings.begin(), bindings.end(),
                   [](const ImportBinding& a, const ImportBinding& b) {
                     return a.local < b.local;
                   });
  bindings.erase(
      std::unique(bindings.begin(), bindings.end(),
                  [](const ImportBinding& a, const ImportBinding& b) {
                    return a.local == b.local;
                  }),
      bindings.end());
  ImportRecord record;
  record.specifier = std::string(specifier);
  record.local_names.reserve(bindings.size());
  // Filled before the bindings are moved away below; both lists hold the same names in the same
  // order.
  for (const auto& b : bindings) record.local_names.push_back(b.local);
  record.bindings = std::move(bindings);
  record.resolved = resolve_local_specifier(root, path, specifier, resolver);
  record.line = line;
  return record;
}

}  // namespace

std::vector<std::optional<Span>> narrowest_enclosing_spans(
    const std::vector<Span>& spans, const std::vector<uint64_t>& offsets) {
  // Function spans nest (they come from one tree), so the open spans form a
  // chain whose top is the narrowest.
  std::vector<size_t> order(spans.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // At equal starts the wider span comes first, the reverse of the order the spans arrive in, so
  // that the narrower one is pushed later and ends on top of the stack.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (spans[a].start != spans[b].start)
      return spans[a].start < spans[b].start;
    return spans[a].end > spans[b].end;
  });
  std::vector<std::optional<Span>> out;
  out.reserve(offsets.size());
  std::vector<size_t> open;
  size_t next = 0;
  // One sweep serves every offset, which is why they must ascend: a span popped for one offset is
  // not looked at again. With spans 0-100, 10-50 and 10-20, offset 15 finds 10-20, offset 30 pops
  // that and finds 10-50, and offset 60 finds 0-100.
  for (uint64_t offset : offsets) {
    while (next < order.size() && spans[order[next]].start <= offset) {
      const Span& s = spans[order[next]];
      // Spans that ended before this one starts are finished siblings; dropping them keeps each
      // open span inside the one below it.
      while (!open.empty() && spans[open.back()].end <= s.start)
        open.pop_back();
      open.push_back(order[next]);
      ++next;
    }
    while (!open.empty() && spans[open.back()].end <= offset) open.pop_back();
    if (!open.empty() && spans[open.back()].contains(offset)) {
      out.push_back(spans[open.back()]);
    } else {
      out.push_back(std::nullopt);
    }
  }
  return out;
}

std::vector<std::string> export_list_names(std::string_view list) {
  std::vector<std::string> out;
  for (auto piece : split(list, ',')) {
    auto [name, exported] = renamed_piece(piece);
    if (!name.empty()) out.emplace_back(exported);
  }
  return out;
}

// The specifiers are views into `text`, which must outlive the matches.
std::vector<StarReexportMatch> find_star_reexports(std::string_view text) {
  std::vector<StarReexportMatch> out;
  for (const auto& m :
       find_js_text_pattern(JsTextPattern::StarReexport, text)) {
    out.push_back({m.start(), m.group(text, 1)});
  }
  return out;
}

JsTextRecords extract_js_text_records(std::string_view text,
                                      const fs::path& root,
                                      const fs::path& path,
                                      const ModuleResolver& resolver,
                                      const LineIndex& lines,
                                      const std::vector<Span>& function_spans) {
  JsTextRecords out;

  // Aliases: matches come left to right, so offsets are already ascending.
  // Each record list is allocated at its size: the index keeps them all.
  const std::vector<RegexMatch> alias_matches =
      find_js_text_pattern(JsTextPattern::Alias, text);
  std::vector<uint64_t> offsets;
  offsets.reserve(alias_matches.size());
  out.aliases.reserve(alias_matches.size());
  for (const auto& m : alias_matches) {
    AliasRecord alias;
    alias.local = m.group(text, 1);
    alias.target = m.group(text, 2);
    alias.offset = m.start();
    offsets.push_back(alias.offset);
    out.aliases.push_back(std::move(alias));
  }
  // Gives one entry per offset in the same order, so entry i belongs to alias i.
  auto enclosing = narrowest_enclosing_spans(function_spans, offsets);
  for (size_t i = 0; i < out.aliases.size(); ++i) {
    out.aliases[i].enclosing_function = enclosing[i];
  }

  auto line_of = [&](size_t offset) { return lines.line_of(offset); };
  const std::vector<RegexMatch> import_from =
      find_js_text_pattern(JsTextPattern::ImportFrom, text, lines);
  const std::vector<RegexMatch> side_effect =
      find_js_text_pattern(JsTextPattern::SideEffectImport, text, lines);
  const std::vector<RegexMatch> require_calls =
      find_js_text_pattern(JsTextPattern::Require, text, lines);
  out.imports.reserve(import_from.size() + side_effect.size() +
                      require_calls.size());
  for (const auto& m : import_from) {
    out.imports.push_back(
        make_import(m.group(text, 2), import_clause_bindings(m.group(text, 1)),
                    line_of(m.start()), root, path, resolver));
  }
  // An import such as `import "x"` names nothing, so its record has no bindings.
  for (const auto& m : side_effect) {
    out.imports.push_back(make_import(m.group(text, 1), {}, line_of(m.start()),
                                      root, path, resolver));
  }
  for (const auto& m : require_calls) {
    out.imports.push_back(
        make_import(m.group(text, 2), require_bindings(m.group(text, 1)),
                    line_of(m.start()), root, path, resolver));
  }
  // The three patterns were run one after another, so the records are not yet in source order.
  // Ties keep the order of insertion: where line and specifier are equal, unique keeps the record
  // added first, with import-from ahead of side-effect imports and those ahead of require calls.
  std::stable_sort(out.imports.begin(), out.imports.end(),
                   [](const ImportRecord& a, const ImportRecord& b) {
                     if (a.line != b.line) return a.line < b.line;
                     return a.specifier < b.specifier;
                   });
  out.imports.erase(
      std::unique(out.imports.begin(), out.imports.end(),
                  [](const ImportRecord& a, const ImportRecord& b) {
                    return a.line == b.line && a.specifier == b.specifier;
                  }),
      out.imports.end());

  for (const auto& m :
       find_js_text_pattern(JsTextPattern::NamedReexport, text)) {
    auto target =
        resolve_local_specifier(root, path, m.group(text, 2), resolver);
    // Re-exports whose source does not resolve to a local file are dropped, whereas imports are
    // kept either way.
    if (!target) continue;
    const uint32_t line = line_of(m.start());
    for (auto piece : split(m.group(text, 1), ',')) {
      // `export { a as b } from "./m"` gives exported b and imported a. Each name in the list
      // becomes a record of its own, all with the line where the statement starts.
      auto [imported, exported] = renamed_piece(piece);
      if (imported.empty()) continue;
      out.reexports.push_back(
          {std::string(exported), std::string(imported), *target, line});
    }
  }
  for (const StarReexportMatch& m : find_star_reexports(text)) {
    auto target = resolve_local_specifier(root, path, m.specifier, resolver);
    if (!target) continue;
    out.reexports.push_back({"*", "*", *target, line_of(m.offset)});
  }
  // The line takes no part in the order or in the equality below. Since the sort is stable and
  // matches come left to right, a re-export written twice keeps the line of its first occurrence.
  std::stable_sort(out.reexports.begin(), out.reexports.end(),
                   [](const JsReExport& a, const JsReExport& b) {
                     if (a.exported != b.exported)
                       return a.exported < b.exported;
                     if (int c = a.target.compare(b.target); c != 0)
                       return c < 0;
                     return a.imported < b.imported;
                   });
  out.reexports.erase(std::unique(out.reexports.begin(), out.reexports.end(),
                                  [](const JsReExport& a, const JsReExport& b) {
                                    return a.exported == b.exported &&
                                           a.imported == b.imported &&
                                           a.target == b.target;
                                  }),
                      out.reexports.end());
  return out;
}

}  // namespace railvane
