#pragma once
// Reading one JavaScript or TypeScript file into a JsModule.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/resolver.h"
#include "core/result.h"

namespace railvane {

inline constexpr uint64_t kJsSourceBudget = 8388608;  // 8 MiB

// Bounds the source bytes being parsed at once over all threads, since a
// syntax tree can take a hundred times its text. A file larger than the
// whole capacity still gets through, alone.
class ParseGate {
 public:
  explicit ParseGate(size_t capacity)
      : capacity_(capacity == 0 ? 1 : capacity) {}
  void acquire(size_t bytes);
  void release(size_t bytes);

 private:
  size_t weight(size_t bytes) const {
    return bytes < capacity_ ? bytes : capacity_;
  }

  const size_t capacity_;
  size_t in_use_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// What the syntax tree gives: calls, function spans, named functions and
// whether the parse was clean. `path` picks the grammar by its extension.
struct JsSyntaxFacts {
  std::vector<CallSite> calls;
  std::vector<Span> function_spans;
  std::map<std::string, Span> functions;
  bool syntax_ok = true;
  std::optional<std::vector<Span>> comment_spans;  // absent: no tree to walk
};
JsSyntaxFacts scan_js_syntax(const std::filesystem::path& path,
                             std::string_view text);

// Reads and indexes one file; an unreadable or oversized file gives the
// warning that replaces its module. `gate`, when given, is held while the
// file's syntax tree exists.
Result<JsModule, Diagnostic> read_js_module(const std::filesystem::path& root,
                                            const std::filesystem::path& path,
                                            const ModuleResolver& resolver,
                                            ParseGate* gate = nullptr);

}  // namespace railvane
