// The text side of the Python reader: aliases, from-imports and plain
// imports found by patterns over the raw source.

#include <algorithm>
#include <string>
#include <utility>

#include "analyzers/python/reader.h"
#include "analyzers/text/line_index.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

const FixedRegex kAliasRegex{
    "valid Python alias regex",
    R"((?m)^[ \t]*([A-Za-z_]\w*)\s*=\s*([A-Za-z_]\w*)\s*(?:\(|\.))"};
const FixedRegex kFromImportRegex{
    "valid Python import regex",
    R"((?m)^\s*from\s+([\.\w]+)\s+import\s+([^#\n]+))"};
const FixedRegex kImportRegex{"valid Python import regex",
                              R"((?m)^\s*import\s+([^#\n]+))"};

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
uint32_t statement_line(std::string_view source, const LineIndex& lines,
                        const RegexMatch& match) {
  return lines.line_of(skip_white_space(source, match.start()));
}

ImportRecord import_record(std::string_view specifier,
                           std::string_view imported, std::string_view local,
                           std::optional<fs::path> resolved, uint32_t line) {
  ImportRecord record;
  record.specifier = std::string(specifier);
  record.local_names.emplace_back(local);
  record.bindings.push_back({std::string(imported), std::string(local)});
  record.resolved = std::move(resolved);
  record.line = line;
  return record;
}

void from_imports(std::string_view source, const LineIndex& lines,
                  const fs::path& file, const PyModuleResolver& resolver,
                  std::vector<ImportRecord>& out) {
  for (const RegexMatch& m : kFromImportRegex->find_all(source)) {
    const std::string_view module = m.group(source, 1);
    const std::string_view specifier =
        module.substr(std::min(module.find_first_not_of('.'), module.size()));
    const uint32_t line = statement_line(source, lines, m);
    for (std::string_view piece : split_commas(m.group(source, 2))) {
      piece = strip_parentheses(trim_white_space(piece));
      if (piece.empty()) continue;
      const auto words = split_white_space(piece);
      const std::string_view imported =
          words.empty() ? std::string_view{} : words[0];
      const std::string_view local = words.size() >= 3 ? words[2] : imported;
      auto resolution = resolver.resolve(file, module, imported);
      std::optional<fs::path> resolved;
      // A name that is a module of the package binds that module, as
      // `import package.name as name` would.
      const bool submodule = resolution && resolution->submodule;
      if (resolution) resolved = std::move(resolution->path);
      out.push_back(import_record(specifier, submodule ? "*" : imported, local,
                                  std::move(resolved), line));
    }
  }
}

void plain_imports(std::string_view source, const LineIndex& lines,
                   const fs::path& file, const PyModuleResolver& resolver,
                   std::vector<ImportRecord>& out) {
  for (const RegexMatch& m : kImportRegex->find_all(source)) {
    const uint32_t line = statement_line(source, lines, m);
    for (std::string_view piece : split_commas(m.group(source, 1))) {
      const auto words = split_white_space(piece);
      const std::string_view module =
          words.empty() ? std::string_view{} : words[0];
      std::string_view local = module;
      if (words.size() >= 3) {
        local = words[2];
      } else if (const size_t dot = module.rfind('.');
                 dot != std::string_view::npos) {
        local = module.substr(dot + 1);
      }
      auto resolution = resolver.resolve(file, module, std::nullopt);
      std::optional<fs::path> resolved;
      if (resolution) resolved = std::move(resolution->path);
      out.push_back(
          import_record(module, "*", local, std::move(resolved), line));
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
                                      const std::vector<Span>& function_spans) {
  PyTextRecords out;
  if (source.find('=') != std::string_view::npos) {
    InnermostSpan innermost(function_spans);
    for (const RegexMatch& m : kAliasRegex->find_all(source)) {
      AliasRecord alias;
      alias.local = std::string(m.group(source, 1));
      alias.target = std::string(m.group(source, 2));
      alias.offset = m.start();
      alias.enclosing_function = innermost.at(alias.offset);
      out.aliases.push_back(std::move(alias));
    }
  }
  // Both import patterns need the word.
  if (source.find("import") != std::string_view::npos) {
    const LineIndex lines(source);
    from_imports(source, lines, file, resolver, out.imports);
    plain_imports(source, lines, file, resolver, out.imports);
    std::stable_sort(out.imports.begin(), out.imports.end(),
                     [](const ImportRecord& a, const ImportRecord& b) {
                       if (a.line != b.line) return a.line < b.line;
                       return a.specifier < b.specifier;
                     });
  }
  return out;
}

}  // namespace railvane
