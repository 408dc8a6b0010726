#pragma once
// The per-file index of JavaScript and TypeScript modules: built once per run
// (files read and parsed in parallel), then only read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzers/dependency_inference/custom_rules.h"
#include "analyzers/interface/module_records.h"
#include "core/model.h"
#include "core/once_slot.h"

namespace railvane {

// One re-export whose source module resolved to a local file.
struct JsReExport {
  std::string exported;  // "*" for a star re-export
  std::string imported;  // "*" for a star re-export
  std::filesystem::path target;
  uint32_t line = 1;

  friend bool operator==(const JsReExport&, const JsReExport&) = default;
};

// The named definitions of a module, one span per name, sorted by name in
// one block: a module has a few, looked up by name.
class NamedSpans {
 public:
  using value_type = std::pair<CompactText, Span>;
  using const_iterator = std::vector<value_type>::const_iterator;

  NamedSpans() = default;
  // `entries` sorted by name, each name once.
  explicit NamedSpans(std::vector<value_type> entries)
      : entries_(std::move(entries)) {}

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator find(std::string_view name) const;  // end() when absent
  size_t count(std::string_view name) const {
    return find(name) == end() ? 0 : 1;
  }
  // The span of `name`, added (empty) when absent.
  Span& operator[](std::string_view name);
  size_t erase(std::string_view name);

  friend bool operator==(const NamedSpans&, const NamedSpans&) = default;

 private:
  std::vector<value_type> entries_;
};

// One parsed JavaScript or TypeScript file. Offsets are bytes of `source`.
struct JsModule {
  std::filesystem::path path;  // as handed to the index builder; the key
  std::string display_path;    // root-relative, "/" separators
  std::string source;          // the whole file, valid UTF-8, at most 8 MiB
  std::vector<ImportRecord> imports;
  std::vector<JsReExport> reexports;
  std::vector<CallSite> calls;
  std::vector<Span> function_spans;  // ascending, no duplicates
  std::vector<AliasRecord> aliases;
  NamedSpans functions;  // named definitions
  bool syntax_ok = true;
  // The comments of the syntax tree in source order; absent when the parse
  // was cut or failed, so that nothing is known of them.
  std::optional<std::vector<Span>> comment_spans;
  // The regular expression literals of the syntax tree, likewise.
  std::optional<std::vector<Span>> regex_spans;

  friend bool operator==(const JsModule&, const JsModule&) = default;
};

struct JsModuleIndex {
  std::vector<Diagnostic> diagnostics;  // sorted; duplicates kept
  std::shared_ptr<const CompiledDependencyRules> dependency_rules;
  // Keyed by path; std::filesystem::path orders component by component.
  std::map<std::filesystem::path, JsModule> modules;
  std::map<std::filesystem::path, std::vector<DependencyRuleMatch>>
      rule_matches;

  const JsModule* find(const std::filesystem::path& path) const {
    auto it = modules.find(path);
    return it == modules.end() ? nullptr : &it->second;
  }

  // Every module, in path order.
  std::vector<const JsModule*> module_list() const {
    std::vector<const JsModule*> list;
    list.reserve(modules.size());
    for (const auto& [path, module] : modules) list.push_back(&module);
    return list;
  }
};

struct JsIndexOptions {
  // Worker threads; 0 means one per available core.
  unsigned threads = 0;
  // Source bytes that may be in the parser at once over all workers (a file
  // larger than this is still parsed, alone). A tree can take a hundred
  // times its text (an 8 MiB file of junk about 1.5 GB), so the default lets
  // one file of the largest size through at a time. Never changes the result.
  size_t max_parse_bytes = size_t{8} << 20;
};

// Reads and parses every path (sorted by path, as the walk gives them) and
// records configured-rule matches. Never fails: unreadable and oversized
// files become warnings. The result does not depend on the thread count.
JsModuleIndex build_js_module_index(
    const std::filesystem::path& root,
    const std::vector<std::filesystem::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules,
    const JsIndexOptions& options = {});

// Builds the index while its paths are still being found: files handed to
// add() are read and parsed on a pool of threads at once, and finish() gives
// what build_js_module_index gives for its list (reading any path not handed
// over). The result does not depend on what was handed over, or when.
class JsModuleIndexFeed {
 public:
  JsModuleIndexFeed(const std::filesystem::path& root,
                    std::shared_ptr<const CompiledDependencyRules> rules,
                    const JsIndexOptions& options = {});
  // Without finish(): files not yet begun are dropped, and the pool joins.
  // After it, what remains is the resolver's memory.
  ~JsModuleIndexFeed();
  JsModuleIndexFeed(JsModuleIndexFeed&&) noexcept;
  JsModuleIndexFeed& operator=(JsModuleIndexFeed&&) noexcept;

  // From one thread at a time, before finish().
  void add(std::span<const std::filesystem::path> paths);

  // `paths` sorted by path, as the walk gives them. Call once.
  JsModuleIndex finish(const std::vector<std::filesystem::path>& paths);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The module's source with every comment replaced by spaces (line feeds
// kept, so offsets and lines stay); the source unchanged when the comments
// are not known. Strings, templates and regular expressions holding "//" are
// no comments.
std::string js_code_text(const JsModule& module);

// js_code_text with the body of every regular expression literal blanked
// too (its slashes and flags kept), so that quotes and brackets inside one
// are not read as code.
std::string js_code_text_without_regexes(const JsModule& module);

// js_code_text_without_regexes with the inside of every string and template
// literal blanked too (the quotes kept): for scans of declarations, which a
// string may quote but never holds.
std::string js_code_text_without_strings(const JsModule& module);

// Non-empty; first character "$", "_" or an ASCII letter, the others also
// ASCII digits. No letters outside ASCII.
bool is_js_identifier(std::string_view text);

// False only when no declaration in `source` can name `name`: a declared
// name follows white space and is followed, after white space, by "(" or
// "=". Bytes outside ASCII count as white space, so it never misses one.
bool js_may_declare(std::string_view source, std::string_view name);

class JsTextDefinitions;

// The source text of the definition of `name`: the syntax tree's span from
// `functions`, else the text fallback of find_js_symbol_span (answered by
// `text`, the module's definitions, when given).
std::optional<std::string> js_symbol_source(
    const JsModule& module, std::string_view name,
    const JsTextDefinitions* text = nullptr);

// Text fallback: the span of the definition of `name` ("default" for the
// default export), from the declaration keyword to its closing brace.
std::optional<Span> find_js_symbol_span(std::string_view source,
                                        std::string_view name);

// The declarations the text fallback reads, found once in `source` (which
// must outlive it) for many look-ups: find() answers as find_js_symbol_span.
// Any number of threads may look up at once.
class JsTextDefinitions {
 public:
  explicit JsTextDefinitions(std::string_view source);
  std::optional<Span> find(std::string_view name) const;
  // The whole statement of a module-level `const name = value` (not inside
  // any of `function_spans`), for values that find() does not answer: a
  // client made by a call, `const db = drizzle(pool)`.
  std::optional<Span> find_value(std::string_view name,
                                 const std::vector<Span>& function_spans) const;
  // The statement of a module-level default value made by an expression,
  // `module.exports = mongoose.model("User", schema)`: what a member of it
  // that the module does not define reaches.
  std::optional<Span> find_default_value(
      const std::vector<Span>& function_spans) const;

 private:
  struct Declaration {
    std::string_view name;
    size_t start = 0;
    size_t end = 0;  // of the declaration's head
  };
  using Declarations = std::vector<Declaration>;  // in source order

  std::string_view source_;
  // Each kind is read at the first look-up that needs it.
  OnceSlot<Declarations> functions_;
  OnceSlot<Declarations> variables_;
};

// Offset of the "}" matching the "{" at `open`; strings skipped, no comments.
std::optional<size_t> find_matching_brace(std::string_view text, size_t open);

}  // namespace railvane
