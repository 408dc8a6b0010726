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

namespace railvane {

class DirectoryListings;
class ParseGate;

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
  std::vector<AliasRecord> aliases;  // by name (order_aliases_by_name)
  NamedSpans functions;              // named definitions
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
  // The walk's directory listings, for the module resolver not to read
  // them again; they must outlive the reads. Never changes the result.
  const DirectoryListings* listings = nullptr;
  // Null: every module's syntax is read. Else the modules keep only their
  // paths and text until one of them answers true; from then on (and at
  // the end, for those read before) every module's syntax is read. A tree
  // whose code no JavaScript framework reads is not parsed at all.
  bool (*syntax_wanted)(const JsModule& module) = nullptr;
};

// Reads and parses every path (sorted by path, as the walk gives them;
// parsed as `options.syntax_wanted` says) and records configured-rule
// matches. Never fails: unreadable and oversized
// files become warnings. The result does not depend on the thread count.
JsModuleIndex build_js_module_index(
    const std::filesystem::path& root,
    const std::vector<std::filesystem::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules,
    const JsIndexOptions& options = {});

// Builds the index while its paths are still being found: files handed to
// add() are read and parsed at once on a pool of threads (with one thread,
// all in finish()), and finish() gives what build_js_module_index gives
// for its list (reading any path not handed over). The result does not
// depend on what was handed over, or when.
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

  // From one thread at a time, before finish(). The workers take the files
  // in the order handed over.
  void add(std::span<const std::filesystem::path> paths);

  // `paths` sorted by path, as the walk gives them. Call once.
  JsModuleIndex finish(const std::vector<std::filesystem::path>& paths);

  // The gate the feed's parses pass, for an index built while the feed's
  // workers still read (the Python one) to share.
  ParseGate& parse_gate();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace railvane
