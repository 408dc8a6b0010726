#include "analyzers/express/file_scan.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include "analyzers/express/call_arguments.h"
#include "analyzers/express/module_facts.h"
#include "analyzers/express/mount_lists.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/javascript/code_text.h"
#include "analyzers/javascript/index.h"
#include "analyzers/javascript/wrapped_handlers.h"
#include "analyzers/text/bracket_scan.h"
#include "analyzers/text/paren_index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "analyzers/text/word_sequence.h"
#include "core/diagnostic.h"
#include "core/text.h"

namespace railvane::express {
namespace {

// Handler identifiers taken from one call.
constexpr size_t kMaxCallIdentifiers = 1000;

const FixedRegex express_member_call_regex{
    "valid Express member call regex",
    R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(get|post|put|patch|delete|options|head|all|use)\s*\()",
    PatternFamily::JavaScript};

const FixedRegex express_route_chain_regex{
    "valid Express route chain regex",
    R"(\b([A-Za-z_$][\w$]*)\s*\.\s*route\s*\()", PatternFamily::JavaScript};

// A match of either pattern above ends at a "(" that follows, across white
// space, the called name, a "." and the receiver. The windows run from the
// name run before the "." (see start_of_name_run) to the "(" after one of
// `names`.
std::vector<TextWindow> member_call_windows(
    std::string_view code, std::initializer_list<std::string_view> names) {
  std::vector<TextWindow> out;
  for (size_t open = code.find('('); open != std::string_view::npos;
       open = code.find('(', open + 1)) {
    const size_t name_end = start_of_space_run(code, open);
    size_t name = name_end;
    while (name > 0 && is_ascii_name_start(code[name - 1]) &&
           code[name - 1] != '_')
      --name;
    if (std::find(names.begin(), names.end(),
                  code.substr(name, name_end - name)) == names.end())
      continue;
    const size_t dot = start_of_space_run(code, name);
    if (dot == 0 || code[dot - 1] != '.') continue;
    out.push_back({start_of_name_run(code, dot - 1), open + 1});
  }
  return out;
}

// Given the source from a cursor on, so "^" is the cursor.
const FixedRegex route_chain_method_regex{
    "valid Express chained method regex",
    R"(^\s*\.\s*(get|post|put|patch|delete|options|head|all)\s*\()",
    PatternFamily::JavaScript};

Diagnostic warning_at(const JsModule& module, uint64_t offset,
                      const LineIndex& line_index, std::string code,
                      std::string message) {
  return make_warning(
      std::move(code), std::move(message),
      SourceLocation{module.display_path,
                     line_index.line_of(static_cast<size_t>(offset)), 1});
}

// The arguments between the parenthesis at `open` and its partner, or
// nothing when the call never closes.
struct CallText {
  std::vector<std::string_view> args;
  size_t close = 0;
};

std::optional<CallText> call_arguments_at(std::string_view source,
                                          const ParenIndex& parens,
                                          size_t open) {
  auto close = parens.closing(open);
  if (!close) return std::nullopt;
  return CallText{
      split_js_top_level(source.substr(open + 1, *close - open - 1)), *close};
}

// handler_identifiers of each argument, concatenated and capped.
std::vector<std::string> identifiers_of(
    const std::vector<std::string_view>& args, size_t first) {
  std::vector<std::string> out;
  for (size_t i = first; i < args.size(); ++i) {
    for (std::string& id : handler_identifiers(args[i], 0)) {
      if (out.size() == kMaxCallIdentifiers) return out;
      out.push_back(std::move(id));
    }
  }
  return out;
}

std::vector<std::string> without_last(std::vector<std::string> names) {
  if (!names.empty()) names.pop_back();
  return names;
}

struct RouteHandlers {
  std::vector<std::string> middleware;
  HandlerArgument handler;
};

// The arguments from `first` on: every one before the last is middleware,
// whatever form the last one has. A last argument that wraps the handler
// (`catchAsync(async (req, res) => {...})`) gives the functions passed in as
// the handler; a wrapper of the project's own is traced with them and is
// middleware too. `wrappers` remembers, for the file, which wrapper names
// are the project's own: a name the file neither defines nor imports is
// looked for in its whole text, once however many routes it wraps.
using ProjectWrappers = std::map<std::string, bool, std::less<>>;
RouteHandlers route_handlers(const JsModule& module, const JsModuleIndex& index,
                             const std::vector<std::string_view>& args,
                             size_t first, ProjectWrappers& wrappers) {
  RouteHandlers out;
  if (args.size() <= first) return out;
  const std::vector<std::string_view> before(args.begin(), args.end() - 1);
  out.middleware = identifiers_of(before, first);
  if (std::optional<WrappedHandler> wrapped =
          read_wrapped_handler(args.back())) {
    out.handler.handler_symbols = std::move(wrapped->handler_symbols);
    out.handler.inline_handlers = std::move(wrapped->inline_handlers);
    for (std::string& wrapper : wrapped->wrappers) {
      auto known = wrappers.find(wrapper);
      if (known == wrappers.end()) {
        known = wrappers
                    .emplace(wrapper,
                             names_project_function(module, index, wrapper))
                    .first;
      }
      if (!known->second) continue;
      if (out.middleware.size() < kMaxCallIdentifiers) {
        out.middleware.push_back(wrapper);
      }
      out.handler.handler_symbols.push_back(std::move(wrapper));
    }
    return out;
  }
  std::vector<std::string> last = handler_identifiers(args.back(), 0);
  for (size_t i = 0; i + 1 < last.size(); ++i) {
    if (out.middleware.size() == kMaxCallIdentifiers) break;
    out.middleware.push_back(std::move(last[i]));
  }
  out.handler = classify_handler_argument(args.back());
  return out;
}

// Inline handlers as the module's source writes them: the arguments were
// read from its text with comments blanked, which the tracer would never
// find again. Both texts share their offsets.
void restore_comments(std::string_view code, std::string_view source,
                      std::string_view last_argument,
                      std::vector<std::string>& inline_handlers) {
  if (code.size() != source.size()) return;
  const size_t from = static_cast<size_t>(last_argument.data() - code.data());
  for (std::string& text : inline_handlers) {
    const size_t at = code.find(text, from);
    if (at == std::string_view::npos) continue;
    text = std::string(source.substr(at, text.size()));
  }
}

// The local module whose router the last name mounts, if any.
std::optional<std::filesystem::path> mounted_router_file(
    const JsModule& module, const JsModuleIndex& index,
    const std::vector<std::string>& names, ModuleFacts& facts) {
  if (names.empty()) return std::nullopt;
  const std::string_view last = names.back();
  const std::string_view head = last.substr(0, last.find('.'));
  const auto bound = first_import_binding(module.imports, head);
  if (!bound) return std::nullopt;
  const ImportRecord& record = *bound->record;
  if (!record.resolved) return std::nullopt;
  const JsModule* target = index.find(*record.resolved);
  if (target == nullptr || facts.bindings(*target).routers.empty()) {
    return std::nullopt;
  }
  return record.resolved;
}

// State shared by the passes over one file. `code` is the module's source
// with its comments blanked: registrations in comments are no code.
struct FileContext {
  const JsModule& module;
  std::string_view code;
  const JsModuleIndex& index;
  const ExpressBindings& bindings;
  std::vector<Diagnostic>& diagnostics;
  ModuleFacts& facts;
  PathConstants constants;
  ParenIndex parens;
  std::optional<MountLoops> loops;  // read at the first unresolved mount
  ProjectWrappers wrappers;
};

bool imports_express(const JsModule& module) {
  return std::any_of(
      module.imports.begin(), module.imports.end(),
      [](const ImportRecord& record) { return record.specifier == "express"; });
}

// A route registration with a literal path and a handler on a receiver the
// file does not bind to an application or router (`const app = server.app`)
// is lost: say so, once per receiver.
void warn_unknown_receiver(FileContext& ctx, const ExpressFileScan& scan,
                           const RegexMatch& m, std::string_view method,
                           const std::vector<std::string_view>& args,
                           std::set<std::string, std::less<>>& warned) {
  const JsModule& module = ctx.module;
  const std::string_view owner = m.group(ctx.code, 1);
  if (method == "use" || args.size() < 2 || warned.count(owner) != 0) return;
  if (!read_route_path_literal(ctx.constants, args[0])) return;
  const std::string_view last = trim_white_space(args.back());
  if (!is_inline_function(last) && !read_wrapped_handler(last) &&
      !is_handler_reference(module, ctx.index, last, 0, ctx.facts)) {
    return;
  }
  warned.emplace(owner);
  ctx.diagnostics.push_back(warning_at(
      module, m.start(), scan.line_index, "express-unknown-receiver",
      "Skipped Express route registrations on '" + std::string(owner) +
          "', which is not a known application or router, in " +
          module.display_path));
}

// `list.forEach((r) => router.use(r.path, r.route))` over a literal list of
// the file: one mount per element.
bool add_listed_mounts(FileContext& ctx, ExpressFileScan& scan,
                       const std::string& owner, size_t call_start,
                       const std::vector<std::string_view>& args) {
  if (!ctx.loops) ctx.loops.emplace(ctx.code, ctx.parens);
  std::optional<std::vector<ListedMount>> listed =
      ctx.loops->listed(ctx.constants, call_start, args);
  if (!listed) return false;
  for (ListedMount& entry : *listed) {
    std::vector<std::string> names = {std::move(entry.router)};
    ExpressMount mount{
        owner, std::move(entry.path), {}, std::nullopt, call_start, {}};
    mount.target = mounted_router_file(ctx.module, ctx.index, names, ctx.facts);
    mount.middleware =
        mount.target ? std::vector<std::string>{} : std::move(names);
    scan.mounts.push_back(std::move(mount));
  }
  return true;
}

void scan_member_calls(FileContext& ctx, ExpressFileScan& scan) {
  const JsModule& module = ctx.module;
  const std::string_view source = ctx.code;
  const bool express_module = imports_express(module);
  std::set<std::string, std::less<>> warned;
  for (const RegexMatch& m : find_all_in_windows(
           express_member_call_regex.get(), source,
           member_call_windows(source, {"get", "post", "put", "patch", "delete",
                                        "options", "head", "all", "use"}))) {
    const std::string owner(m.group(source, 1));
    const bool bound = ctx.bindings.binds(owner);
    if (!bound && !express_module) continue;
    auto call = call_arguments_at(source, ctx.parens, m.end() - 1);
    if (!call) continue;
    const std::vector<std::string_view>& args = call->args;
    const std::string method(m.group(source, 2));
    if (!bound) {
      warn_unknown_receiver(ctx, scan, m, method, args, warned);
      continue;
    }

    if (method != "use") {
      // A path alone serves nothing: `app.get('port')` reads a setting, and
      // Express refuses a route without a handler.
      if (args.size() < 2) continue;
      auto path = read_route_path_literal(ctx.constants, args[0]);
      if (!path) {
        ctx.diagnostics.push_back(express_dynamic_path_diagnostic(
            module, m.start(), scan.line_index));
        continue;
      }
      RouteHandlers handlers =
          route_handlers(module, ctx.index, args, 1, ctx.wrappers);
      restore_comments(source, module.source, args.back(),
                       handlers.handler.inline_handlers);
      scan.routes.push_back(ExpressRouteCall{
          owner, method, std::move(*path), std::move(handlers.middleware),
          std::move(handlers.handler.handler_symbols),
          std::move(handlers.handler.inline_handlers), m.start()});
      continue;
    }

    std::string path = "/";
    size_t first_handler = 0;
    if (!args.empty()) {
      if (auto literal = read_route_path_literal(ctx.constants, args[0])) {
        path = std::move(*literal);
        first_handler = 1;
      } else if (args.size() >= 2 &&
                 !is_handler_reference(module, ctx.index, args[0], 0,
                                       ctx.facts)) {
        if (add_listed_mounts(ctx, scan, owner, m.start(), args)) continue;
        scan.has_dynamic_mount = true;
        ctx.diagnostics.push_back(warning_at(
            module, m.start(), scan.line_index, "express-dynamic-mount",
            "Skipped an Express router mount with an unresolved path in " +
                module.display_path +
                "; the routers it may mount keep their own paths"));
        continue;
      }
    }
    std::vector<std::string> names = identifiers_of(args, first_handler);
    ExpressMount mount{owner, std::move(path), {}, std::nullopt, m.start(), {}};
    mount.target = mounted_router_file(module, ctx.index, names, ctx.facts);
    if (!mount.target && !names.empty() && names.back() != owner &&
        ctx.bindings.routers.count(names.back())) {
      mount.local_router = names.back();
    }
    mount.middleware = mount.target || !mount.local_router.empty()
                           ? without_last(std::move(names))
                           : std::move(names);
    scan.mounts.push_back(std::move(mount));
  }
}

void scan_route_chains(FileContext& ctx, ExpressFileScan& scan) {
  const JsModule& module = ctx.module;
  const std::string_view source = ctx.code;
  if (!may_hold_sequence(source, {{"route"}, {"("}})) return;
  for (const RegexMatch& m :
       find_all_in_windows(express_route_chain_regex.get(), source,
                           member_call_windows(source, {"route"}))) {
    const std::string owner(m.group(source, 1));
    if (!ctx.bindings.binds(owner)) continue;
    auto route = call_arguments_at(source, ctx.parens, m.end() - 1);
    if (!route) continue;
    std::optional<std::string> path;
    if (!route->args.empty()) {
      path = read_route_path_literal(ctx.constants, route->args[0]);
    }
    if (!path) {
      ctx.diagnostics.push_back(
          express_dynamic_path_diagnostic(module, m.start(), scan.line_index));
      continue;
    }
    size_t cursor = route->close + 1;
    while (cursor <= source.size()) {
      const std::string_view rest = source.substr(cursor);
      auto link = route_chain_method_regex->match_prefix(rest);
      if (!link) break;
      auto call =
          call_arguments_at(source, ctx.parens, cursor + link->end() - 1);
      if (!call) break;
      // A link without a handler registers nothing.
      if (!call->args.empty()) {
        RouteHandlers handlers =
            route_handlers(module, ctx.index, call->args, 0, ctx.wrappers);
        restore_comments(source, module.source, call->args.back(),
                         handlers.handler.inline_handlers);
        scan.routes.push_back(ExpressRouteCall{
            owner, std::string(link->group(rest, 1)), *path,
            std::move(handlers.middleware),
            std::move(handlers.handler.handler_symbols),
            std::move(handlers.handler.inline_handlers), cursor});
      }
      const size_t next = skip_white_space(source, call->close + 1);
      if (next >= source.size() || source[next] != '.') break;
      cursor = call->close + 1;
    }
  }
}

}  // namespace

Diagnostic express_dynamic_path_diagnostic(const JsModule& module,
                                           uint64_t offset,
                                           const LineIndex& line_index) {
  return warning_at(
      module, offset, line_index, "express-dynamic-path",
      "Skipped a computed Express route path in " + module.display_path);
}

ExpressFileScan scan_express_file(const JsModule& module,
                                  const JsModuleIndex& index,
                                  const ExpressBindings& bindings,
                                  std::vector<Diagnostic>& diagnostics) {
  ModuleFacts facts;
  return scan_express_file(module, index, bindings, diagnostics, facts);
}

ExpressFileScan scan_express_file(const JsModule& module,
                                  const JsModuleIndex& index,
                                  const ExpressBindings& bindings,
                                  std::vector<Diagnostic>& diagnostics,
                                  ModuleFacts& facts) {
  ExpressFileScan scan;
  scan.line_index = LineIndex(module.source);
  scan.module = &module;
  scan.has_app = !bindings.apps.empty();
  const std::string code = js_code_text(module);
  FileContext ctx{module,
                  code,
                  index,
                  bindings,
                  diagnostics,
                  facts,
                  PathConstants(code),
                  ParenIndex(code),
                  std::nullopt,
                  {}};
  scan_member_calls(ctx, scan);
  scan_route_chains(ctx, scan);
  auto by_offset = [](const auto& a, const auto& b) {
    return a.offset < b.offset;
  };
  // Member calls and chains are each in order already; only chains need
  // merging in.
  if (!std::is_sorted(scan.routes.begin(), scan.routes.end(), by_offset)) {
    std::stable_sort(scan.routes.begin(), scan.routes.end(), by_offset);
  }
  std::stable_sort(scan.mounts.begin(), scan.mounts.end(), by_offset);
  return scan;
}

}  // namespace railvane::express
