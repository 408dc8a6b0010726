#pragma once
// Reading one JavaScript or TypeScript file into a JsModule.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/resolver.h"
#include "analyzers/parsing/parse_gate.h"
#include "core/limits.h"
#include "core/result.h"

namespace railvane {

inline constexpr uint64_t kJsSourceBudget = kSourceBudget;

// What the syntax tree gives: calls, function spans, named functions and
// whether the parse was clean. `path` picks the grammar by its extension.
struct JsSyntaxFacts {
  std::vector<CallSite> calls;
  std::vector<Span> function_spans;
  NamedSpans functions;
  bool syntax_ok = true;
  std::optional<std::vector<Span>> comment_spans;  // absent: no tree to walk
  std::optional<std::vector<Span>> regex_spans;    // likewise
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
