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

// Reads one file's text: a module with its paths and source and nothing
// else, or the warning that replaces it when the file is unreadable or
// oversized.
Result<JsModule, Diagnostic> read_js_text(const std::filesystem::path& root,
                                          const std::filesystem::path& path);

// Fills in what the syntax tree and the text records give of a module read
// by read_js_text. `gate`, when given, is held while the syntax tree exists.
void read_js_syntax(JsModule& module, const std::filesystem::path& root,
                    const ModuleResolver& resolver, ParseGate* gate = nullptr);

// Both of the above, for one file.
Result<JsModule, Diagnostic> read_js_module(const std::filesystem::path& root,
                                            const std::filesystem::path& path,
                                            const ModuleResolver& resolver,
                                            ParseGate* gate = nullptr);

}  // namespace railvane
