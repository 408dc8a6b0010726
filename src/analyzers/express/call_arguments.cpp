/*
 * Reads the raw text of route call arguments and decides which path it gives, which handlers it
 * names and whether it refers to a handler at all. A path is read as a literal, or reached by
 * following constant names through PathConstants until a literal appears. Handler arrays are
 * flattened recursively to dotted names, and these are then checked against the functions and
 * routers of the module and of its resolved imports. Depth, item and lookup limits bound the work
 * on any input.
 */
#include "analyzers/express/call_arguments.h"

#include <algorithm>
#include <set>

#include "analyzers/express/bindings.h"
#include "analyzers/express/module_facts.h"
#include "analyzers/interface/import_lookup.h"
#include "analyzers/javascript/index.h"
#include "analyzers/text/bracket_scan.h"
#include "analyzers/text/unicode_regex.h"
#include "core/json_value.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane::express {
namespace {

// Arrays nested deeper than this are not looked into.
constexpr unsigned kMaxArrayDepth = 32;
// Identifiers taken from, and elements examined of, one array argument.
constexpr size_t kMaxArrayItems = 1000;
// `const` lookups while following a path constant.
constexpr unsigned kMaxConstantLookups = 16;

// Anchored at the start, so only the leading dotted name is taken: auth.check(opts) gives
// auth.check.
const FixedRegex handler_regex{"valid Express handler regex",
                               R"(^([A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*))",
                               PatternFamily::JavaScript};

bool is_wrapped_in_brackets(std::string_view t) {
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// Position of the quote that closes the quoted region opening at `open`.
std::optional<size_t> closing_quote(std::string_view text, size_t open) {
  // `open` must be a valid index. A backslash skips the character after it, so an escaped quote
  // does not close the region.
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i;
    }
  }
  return std::nullopt;
}

std::string replace_all(std::string text, std::string_view from,
                        std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Stepping over the inserted text ends the loop even if `to` contains `from`; `from` must not
    // be empty.
    pos += to.size();
  }
  return text;
}

// Dots are refused, so a member expression such as routes.users is never looked up as a constant.
bool is_plain_identifier(std::string_view t) {
  auto head = [](char c) {
    return c == '$' || c == '_' || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
  };
  if (t.empty() || !head(t[0])) return false;
  for (char c : t.substr(1)) {
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The path of a literal at the start of `t`; nothing for a computed value.
// `is_literal` is set when `t` is a quoted or regular-expression form.
std::optional<std::string> read_literal(std::string_view t, bool& is_literal) {
  // `t` must not be empty. An unreadable literal leaves this flag true and returns nothing, which
  // stops the caller from trying the text as a constant name.
  is_literal = true;
  const char first = t[0];
  if (is_js_quote(first)) {
    if (t.size() < 2 || t.back() != first) return std::nullopt;
    // The quote must close at the very end: '/a' + '/b' also starts and ends
    // with a quote but is a concatenation, i.e. computed.
    if (closing_quote(t, 0) != t.size() - 1) return std::nullopt;
    const std::string_view inner = t.substr(1, t.size() - 2);
    if (first == '"') {
      // Double-quoted text is decoded as JSON, so an escape that JSON lacks, such as \x41, gives
      // no path.
      auto decoded = parse_json(t);
      if (!decoded || !decoded->is_string()) return std::nullopt;
      return normalize_route_path(to_valid_utf8(decoded->as_string()));
    }
    if (first == '\'') {
      // Only these two escapes are undone; others stay as written.
      std::string text = replace_all(std::string(inner), "\\'", "'");
      text = replace_all(std::move(text), "\\/", "/");
      return normalize_route_path(text);
    }
    if (inner.find("${") != std::string_view::npos) return std::nullopt;
    return normalize_route_path(inner);
  }
  if (first == '/') {
    // The last slash ends the body, so flags are dropped: in /^\/users$/i it is at index 10 and
    // the body is the nine characters before it. A lone slash gives no path.
    const size_t w = t.rfind('/');
    if (w == 0) return std::nullopt;
    // Regular-expression paths keep their body; its slashes would read as
    // segment separators, so they become U+2215 DIVISION SLASH.
    std::string body =
        replace_all(std::string(t.substr(1, w - 1)), "/", "\xE2\x88\x95");
    return "/~" + body;
  }
  is_literal = false;
  return std::nullopt;
}

std::string_view head_of(std::string_view identifier) {
  return identifier.substr(0, identifier.find('.'));
}

}  // namespace

bool is_inline_function(std::string_view trimmed) {
  return trimmed.find("=>") != std::string_view::npos ||
         trimmed.starts_with("function") || trimmed.starts_with("async ");
}

std::vector<std::string> handler_identifiers(std::string_view text,
                                             unsigned depth) {
  const std::string_view t = trim_white_space(text);
  if (depth >= kMaxArrayDepth) return {};
  if (is_wrapped_in_brackets(t)) {
    std::vector<std::string> out;
    for (std::string_view element :
         split_js_top_level(t.substr(1, t.size() - 2))) {
      for (std::string& id : handler_identifiers(element, depth + 1)) {
        // The limit holds at every nesting level, so an outer array also stops at 1000 names.
        if (out.size() == kMaxArrayItems) return out;
        out.push_back(std::move(id));
      }
    }
    return out;
  }
  if (is_inline_function(t)) return {};
  auto m = handler_regex->find(t);
  if (!m) return {};
  return {std::string(m->group(t, 1))};
}

HandlerArgument classify_handler_argument(std::string_view text) {
  HandlerArgument out;
  std::vector<std::string> ids = handler_identifiers(text, 0);
  if (!ids.empty()) {
    // An array is represented by its last name: [auth, load, show] records show.
    out.handler_symbols.push_back(std::move(ids.back()));
    return out;
  }
  const std::string_view t = trim_white_space(text);
  if (is_inline_function(t)) out.inline_handlers.emplace_back(t);
  return out;
}

std::optional<std::string> read_route_path_literal(std::string_view source,
                                                   std::string_view argument) {
  PathConstants constants(source);
  return read_route_path_literal(constants, argument);
}

// With P bound to Q and Q to '/a', the loop looks up P, then Q, and returns the path of '/a'.
std::optional<std::string> read_route_path_literal(PathConstants& constants,
                                                   std::string_view argument) {
  std::string t(trim_white_space(argument));
  std::set<std::string> visited;
  unsigned lookups = 0;
  while (true) {
    if (t.empty()) return std::nullopt;
    bool is_literal = false;
    std::optional<std::string> path = read_literal(t, is_literal);
    if (is_literal) return path;
    // A name seen before means a cycle, such as A = B and B = A.
    if (!is_plain_identifier(t) || !visited.insert(t).second) {
      return std::nullopt;
    }
    ++lookups;
    const std::optional<std::string_view> value = constants.value_of(t);
    // The value from the 16th lookup is discarded, so at most 15 names are followed.
    if (!value || lookups >= kMaxConstantLookups) return std::nullopt;
    t = std::string(*value);
  }
}

bool is_handler_reference(const JsModule& module, const JsModuleIndex& index,
                          std::string_view text, unsigned depth) {
  ModuleFacts facts;
  return is_handler_reference(module, index, text, depth, facts);
}

bool is_handler_reference(const JsModule& module, const JsModuleIndex& index,
                          std::string_view text, unsigned depth,
                          ModuleFacts& facts) {
  if (depth >= kMaxArrayDepth) return false;
  const std::string_view t = trim_white_space(text);
  if (is_wrapped_in_brackets(t)) {
    const auto elements = split_js_top_level(t.substr(1, t.size() - 2));
    // Elements past the limit are not examined and cannot change the answer.
    const size_t n = std::min(elements.size(), kMaxArrayItems);
    for (size_t i = 0; i < n; ++i) {
      if (!is_handler_reference(module, index, elements[i], depth + 1, facts)) {
        return false;
      }
    }
    return true;
  }
  // Async arrow functions are already caught by the arrow, so only the async function form needs
  // its own test.
  if (t.find("=>") != std::string_view::npos || t.starts_with("function") ||
      t.starts_with("async function")) {
    return true;
  }
  const std::vector<std::string> ids = handler_identifiers(t, 0);
  if (ids.empty()) return false;
  // Arrays were handled above, so there is at most one name here.
  const std::string& id = ids.front();
  const std::string_view head = head_of(id);
  const size_t dot = id.find('.');
  // Everything after the first dot is the member: users.admin.list gives admin.list.
  const std::optional<std::string_view> member =
      dot == std::string::npos ? std::nullopt
                               : std::optional<std::string_view>(
                                     std::string_view(id).substr(dot + 1));

  if (facts.defines_function(module, head)) return true;
  for (const ImportRecord& record : module.imports) {
    const ImportBinding* binding = find_import_binding(record, head);
    // An import that did not resolve to a module offers nothing to check.
    if (binding == nullptr || !record.resolved) continue;
    const JsModule* target = index.find(*record.resolved);
    if (target == nullptr) continue;
    // One router in the target module is enough, whichever name was imported.
    if (!facts.bindings(*target).routers.empty()) return true;
    // Without a member, the exported name is checked, not the local one: for show imported as s,
    // the target must define show.
    if (facts.defines_function(*target, member ? *member : binding->imported)) {
      return true;
    }
  }
  return false;
}

}  // namespace railvane::express
