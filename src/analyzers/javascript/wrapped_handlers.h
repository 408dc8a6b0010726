#pragma once
// Handlers written as a call of a wrapper: `withAuth(handler)`,
// `catchAsync(async (req, res) => {...})`, `withWorkspace(async (ctx) =>
// {...}, { requiredPermissions })`. The functions passed in are the handler;
// the wrapper runs before it, as middleware does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace railvane {

struct JsModule;
struct JsModuleIndex;

struct WrappedHandler {
  // Outermost first: `a(b(h))` gives a, b.
  std::vector<std::string> wrappers;
  std::vector<std::string> handler_symbols;  // names passed in
  std::vector<std::string> inline_handlers;  // functions written in place
};

// Reads `text` (trimmed) when it is one call whose callee is a dotted name
// and which is given a function, a name or another such call; arguments of
// other kinds (an options object, a literal) are passed over. A call given
// nothing of the kind (`login()`) wraps nothing: its callee makes the
// handler. Nothing for any other text.
std::optional<WrappedHandler> read_wrapped_handler(std::string_view text);

// Whether the dotted name's head is a function of the module or a name it
// imports from a module of the index: a wrapper of the project's own.
bool names_project_function(const JsModule& module, const JsModuleIndex& index,
                            std::string_view dotted);

}  // namespace railvane
