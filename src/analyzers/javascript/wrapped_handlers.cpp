#include "analyzers/javascript/wrapped_handlers.h"

#include <algorithm>
#include <optional>

#include "analyzers/interface/import_lookup.h"
#include "analyzers/javascript/index.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/text/bracket_scan.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "core/text.h"

namespace railvane {

namespace {

// Wrappers nested deeper than this are not looked into.
constexpr unsigned kMaxWrapperDepth = 8;

const FixedRegex callee_regex{
    "valid wrapped handler callee regex",
    R"(^([A-Za-z_$][\w$]*(?:\s*\.\s*[A-Za-z_$][\w$]*)*)\s*\()",
    PatternFamily::JavaScript};

const FixedRegex name_regex{"valid wrapped handler name regex",
                            R"(^[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*$)",
                            PatternFamily::JavaScript};

// The callee's match is a dotted name, white space and "(": it reads no
// byte past the first that none of those can be. Matched on the text up to
// that byte, a long handler takes the pattern's ASCII form unless its
// callee holds text past ASCII.
std::optional<RegexMatch> callee_at_start(std::string_view text) {
  const size_t stop = end_of_name_run(text, 0);
  return callee_regex->match_prefix(
      text.substr(0, std::min(text.size(), stop + 1)));
}

// Whether the whole text is a dotted name: never when it holds an ASCII
// byte that no name can.
bool is_dotted_name(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_word(c) && c != '$' && c != '.' && !outside_ascii(c))
      return false;
  }
  return name_regex->match_prefix(text).has_value();
}

// A function written in place; a call taking one (`wrap(x => x)`) is none.
bool is_function_text(std::string_view t) {
  if (t.starts_with("function") || t.starts_with("async ") ||
      t.starts_with("async(")) {
    return true;
  }
  return t.find("=>") != std::string_view::npos && !callee_at_start(t);
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Whether `text` is a call that wraps a handler: at least one argument is
// a function, a name or such a call. A call of nothing of the kind
// (`login()`, `limit({ max: 5 })`) makes a handler of its own: nested, its
// callee is taken as a handler name.
bool read_into(std::string_view text, unsigned depth, WrappedHandler& out) {
  if (depth >= kMaxWrapperDepth) return false;
  auto m = callee_at_start(text);
  if (!m) return false;
  const size_t open = m->end() - 1;
  std::optional<size_t> close = find_closing_paren(text, open);
  if (!close || !trim_white_space(text.substr(*close + 1)).empty()) {
    return false;
  }
  WrappedHandler inner;
  for (std::string_view arg :
       split_js_top_level(text.substr(open + 1, *close - open - 1))) {
    const std::string_view t = trim_white_space(arg);
    if (is_function_text(t)) {
      inner.inline_handlers.emplace_back(t);
    } else if (is_dotted_name(t)) {
      inner.handler_symbols.emplace_back(t);
    } else if (!read_into(t, depth + 1, inner)) {
      if (auto nested = callee_at_start(t)) {
        inner.handler_symbols.push_back(without_spaces(nested->group(t, 1)));
      }
    }
  }
  if (inner.wrappers.empty() && inner.handler_symbols.empty() &&
      inner.inline_handlers.empty()) {
    return false;
  }
  out.wrappers.push_back(without_spaces(m->group(text, 1)));
  out.wrappers.insert(out.wrappers.end(), inner.wrappers.begin(),
                      inner.wrappers.end());
  out.handler_symbols.insert(out.handler_symbols.end(),
                             inner.handler_symbols.begin(),
                             inner.handler_symbols.end());
  out.inline_handlers.insert(out.inline_handlers.end(),
                             inner.inline_handlers.begin(),
                             inner.inline_handlers.end());
  return true;
}

}  // namespace

std::optional<WrappedHandler> read_wrapped_handler(std::string_view text) {
  WrappedHandler out;
  if (!read_into(trim_white_space(text), 0, out)) return std::nullopt;
  return out;
}

bool names_project_function(const JsModule& module, const JsModuleIndex& index,
                            std::string_view dotted) {
  const std::string_view head = dotted.substr(0, dotted.find('.'));
  if (module.functions.count(head) != 0) return true;
  if (const auto bound = first_import_binding(module.imports, head)) {
    const ImportRecord& record = *bound->record;
    return record.resolved && index.find(*record.resolved) != nullptr;
  }
  return js_may_declare(module.source, head) &&
         js_symbol_source(module, head).has_value();
}

}  // namespace railvane
