#pragma once
// Text of one Express registration call: its arguments, route path, handler
// identifiers and inline handlers. Everything works on source text; nothing
// is evaluated.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace railvane {
struct JsModule;
struct JsModuleIndex;
}  // namespace railvane

namespace railvane::express {

class ModuleFacts;
class PathConstants;

// A trimmed text that looks like a function written in place ("=>" anywhere,
// or starting with "function" or "async ").
bool is_inline_function(std::string_view trimmed);

// The dotted identifiers naming handlers in one argument (arrays flattened,
// inline functions skipped). Callers pass depth 0.
std::vector<std::string> handler_identifiers(std::string_view text,
                                             unsigned depth);

struct HandlerArgument {
  std::vector<std::string> handler_symbols;
  std::vector<std::string> inline_handlers;
};

// What the final argument of a registration contributes: the last handler
// identifier, or the inline handler text, or nothing.
HandlerArgument classify_handler_argument(std::string_view text);

// The normalized route path an argument denotes, following `const` names
// through `source`; nothing when the path is computed.
std::optional<std::string> read_route_path_literal(std::string_view source,
                                                   std::string_view argument);
// The same with the source's constants read once for many arguments.
std::optional<std::string> read_route_path_literal(PathConstants& constants,
                                                   std::string_view argument);

// Whether an argument names a handler, a list of handlers or a router rather
// than a path. Callers pass depth 0.
bool is_handler_reference(const JsModule& module, const JsModuleIndex& index,
                          std::string_view text, unsigned depth);
// The same with module answers shared across calls.
bool is_handler_reference(const JsModule& module, const JsModuleIndex& index,
                          std::string_view text, unsigned depth,
                          ModuleFacts& facts);

}  // namespace railvane::express
