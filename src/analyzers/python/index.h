#pragma once
// The per-file index of Python modules: built once per run (files read and
// parsed in parallel), then only read. Shaped like the JavaScript one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/dependency_inference/custom_rules.h"
#include "analyzers/interface/module_records.h"
#include "analyzers/parsing/parse_gate.h"
#include "analyzers/walk/walk.h"
#include "core/limits.h"
#include "core/model.h"

namespace railvane {

inline constexpr uint64_t kPySourceBudget = kSourceBudget;
// Syntax nodes deeper than this below the root are not walked.
inline constexpr uint32_t kPySyntaxDepthLimit = 128;

// A name bound by `NAME = value` or `NAME: T = value` at module level
// (`owner` empty) or in the body of class `owner`; `value` spans the
// right-hand side, empty for a bare annotation.
struct PyAssignment {
  std::string name;
  std::string owner;
  Span value;

  friend bool operator==(const PyAssignment&, const PyAssignment&) = default;
};

// A comment or string literal of a module. Sources are at most 8 MiB, so
// 32-bit offsets hold it in half the room of a Span: a module has many.
struct PyInertSpan {
  uint32_t start = 0;
  uint32_t end = 0;

  friend bool operator==(const PyInertSpan&, const PyInertSpan&) = default;
};

// One parsed Python file. Offsets are bytes of `source`; columns count
// bytes too.
struct PyModule {
  std::filesystem::path path;  // as handed to the index builder; the key
  std::string display_path;    // root-relative, "/" separators
  std::string source;          // the whole file, valid UTF-8, at most 8 MiB
  // One record per imported name, by line, then specifier.
  std::vector<ImportRecord> imports;
  std::vector<CallSite> calls;       // by offset
  std::vector<Span> function_spans;  // defs and lambdas; ascending, unique
  std::vector<AliasRecord> aliases;  // by name (order_aliases_by_name)
  // Comments and string literals, which text patterns must not read as
  // code; ascending and disjoint. Empty when no tree was built.
  std::vector<PyInertSpan> inert_spans;
  // Module-level and class-level assignments, by offset.
  std::vector<PyAssignment> assignments;
  bool syntax_ok = true;
  bool depth_limited = false;  // nodes below kPySyntaxDepthLimit skipped

  friend bool operator==(const PyModule&, const PyModule&) = default;
};

// Whether `offset` lies inside a comment or string literal of `module`.
bool in_inert_span(const PyModule& module, uint64_t offset);

struct PyModuleIndex {
  std::vector<Diagnostic> diagnostics;  // sorted; duplicates kept
  std::shared_ptr<const CompiledDependencyRules> dependency_rules;
  // Keyed by path; std::filesystem::path orders component by component.
  std::map<std::filesystem::path, PyModule> modules;
  std::map<std::filesystem::path, std::vector<DependencyRuleMatch>>
      rule_matches;

  const PyModule* find(const std::filesystem::path& path) const {
    auto it = modules.find(path);
    return it == modules.end() ? nullptr : &it->second;
  }
};

struct PyIndexOptions {
  // Worker threads; 0 means one per hardware thread. Never changes the
  // result.
  unsigned threads = 0;
  // Source bytes that may be in the parser at once over all workers (a file
  // larger than this is still parsed, alone). Never changes the result.
  size_t max_parse_bytes = kDefaultParseBytesInFlight;
  // A gate shared with an index built at the same time, in place of one of
  // max_parse_bytes: the bound then holds over both. Never changes the
  // result.
  ParseGate* gate = nullptr;
  // The directories the walk listed (borrowed), which the import resolver
  // then reads from memory. Never changes the result.
  const DirectoryListings* listings = nullptr;
};

// Reads and parses every path (sorted by path, as the walk gives them) and
// records configured-rule matches. Never fails: unreadable and oversized
// files become warnings. The result does not depend on the thread count.
PyModuleIndex build_py_module_index(
    const std::filesystem::path& root,
    const std::vector<std::filesystem::path>& paths,
    std::shared_ptr<const CompiledDependencyRules> rules,
    const PyIndexOptions& options = {});

// Builds the index while its paths are still being found: files handed to
// add() are read and parsed at once on a pool of threads (with one thread,
// all in finish()), and finish() gives what build_py_module_index gives
// for its list (reading any path not handed over). The result does not
// depend on what was handed over, or when.
class PyModuleIndexFeed {
 public:
  PyModuleIndexFeed(const std::filesystem::path& root,
                    std::shared_ptr<const CompiledDependencyRules> rules,
                    const PyIndexOptions& options = {});
  // Without finish(): files not yet begun are dropped, and the pool joins.
  // After it, what remains is the resolver's memory.
  ~PyModuleIndexFeed();
  PyModuleIndexFeed(PyModuleIndexFeed&&) noexcept;
  PyModuleIndexFeed& operator=(PyModuleIndexFeed&&) noexcept;

  // From one thread at a time, before finish(). The workers take the files
  // in the order handed over; those not yet taken when finish() is called
  // go largest first, by `sizes` (one per path, when given).
  void add(std::span<const std::filesystem::path> paths,
           std::span<const uint64_t> sizes = {});

  // `paths` sorted by path, as the walk gives them. Call once.
  PyModuleIndex finish(const std::vector<std::filesystem::path>& paths);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace railvane
