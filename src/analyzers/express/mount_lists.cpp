/*
 * Turns one use() call inside a forEach callback into a mount for each readable element of the
 * looped list. The constructor records the loops in source order with their closing parentheses.
 * For a call, listed() searches back through them for the loop around it, reads the text of that
 * loop's list, and takes a path and a router name out of each object in it. List texts are kept by
 * name in a map that listed() fills without a lock, so one object serves one thread at a time.
 * Loops and texts are views into the code, which must outlive the object.
 */
#include "analyzers/express/mount_lists.h"

#include <algorithm>

#include "analyzers/express/call_arguments.h"
#include "analyzers/express/module_facts.h"
#include "analyzers/text/bracket_scan.h"
#include "analyzers/text/paren_index.h"
#include "analyzers/text/unicode_regex.h"
#include "core/text.h"

namespace railvane::express {

namespace {

// Elements read of one list.
constexpr size_t kMaxListedMounts = 1000;
// Loops looked at before a use() call for the one that holds it.
constexpr size_t kMaxLoopsBack = 64;

// `list.forEach(` and the callback's one parameter: groups 1 the list, 2 or
// 3 the parameter.
const FixedRegex for_each_regex{
    "valid Express mount loop regex",
    R"(\b([A-Za-z_$][\w$]*)\s*\.\s*forEach\s*\(\s*(?:async\s+)?(?:\(\s*([A-Za-z_$][\w$]*)\s*(?::[^)]*)?\)|([A-Za-z_$][\w$]*))\s*=>)",
    PatternFamily::JavaScript};

// Takes exactly one dot: `r.path` matches, `r.auth.path` does not.
const FixedRegex member_regex{
    "valid Express mount loop member regex",
    R"(^([A-Za-z_$][\w$]*)\s*\.\s*([A-Za-z_$][\w$]*)$)",
    PatternFamily::JavaScript};

// Dotted names such as `routes.auth` pass; a call such as `makeRouter()` does not.
const FixedRegex identifier_regex{
    "valid Express mount loop router regex",
    R"(^[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*$)", PatternFamily::JavaScript};

// The text between the brackets of `const list = [...]`.
std::optional<std::string_view> list_elements(std::string_view code,
                                              std::string_view list) {
  // The name is escaped because "$" is legal in a JavaScript name and special in a pattern. The
  // optional part lets a type stand before the "=", as in `const routes: Route[] = [`.
  const std::string pattern = R"((?m)\b(?:const|let|var)\s+)" +
                              escape_regex(list) + R"(\s*(?::[^=]*)?=\s*\[)";
  auto declaration = UnicodeRegex::compile(pattern);
  if (!declaration) return std::nullopt;
  auto m = declaration->find(code);
  if (!m) return std::nullopt;
  // The "]" that brings the brackets back to the list's own "[".
  const size_t open = m->end() - 1;
  // The first byte read is "[", so depth is at least 1 before any closer is met and the
  // subtraction cannot wrap. For `[{a: 1}]` it goes 1, 2, 1, 0.
  size_t depth = 0;
  for (size_t i = open; i < code.size();) {
    const char c = code[i];
    // Brackets inside quoted text must not count.
    if (is_js_quote(c)) {
      i = skip_js_quoted(code, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return code.substr(open + 1, i - open - 1);
    }
    ++i;
  }
  return std::nullopt;
}

// The value of `key` in an object literal's text, trimmed.
std::optional<std::string_view> member_value(std::string_view object,
                                             std::string_view key) {
  for (std::string_view entry : split_js_top_level(object)) {
    const std::optional<size_t> colon = find_js_top_level(entry, ':');
    // Shorthand members and spreads have no colon of their own and give no value.
    if (!colon) continue;
    std::string_view name = trim_white_space(entry.substr(0, *colon));
    // A quoted key equals a bare one: `"path": "/a"` reads like `path: "/a"`.
    if (name.size() >= 2 && is_js_quote(name.front()) &&
        name.back() == name.front()) {
      name = name.substr(1, name.size() - 2);
    }
    if (name == key) return trim_white_space(entry.substr(*colon + 1));
  }
  return std::nullopt;
}

}  // namespace

MountLoops::MountLoops(std::string_view code, const ParenIndex& parens)
    : code_(code) {
  if (code.find("forEach") == std::string_view::npos) return;
  for (const RegexMatch& m : for_each_regex->find_all(code)) {
    // Only white space, a dot and the word forEach lie between the list's name and this "(", so it
    // is the one that opens the call.
    const size_t open = code.find('(', m.groups[1].end);
    const std::optional<size_t> close = parens.closing(open);
    // Without a closing parenthesis the loop's extent is unknown, so no call can be placed in it.
    if (!close) continue;
    loops_.push_back({m.group(code, 1),
                      m.has(2) ? m.group(code, 2) : m.group(code, 3), m.start(),
                      *close});
  }
}

std::optional<std::vector<ListedMount>> MountLoops::listed(
    PathConstants& constants, size_t call_start,
    const std::vector<std::string_view>& args) {
  if (args.size() != 2 || loops_.empty()) return std::nullopt;
  const std::string_view path_arg = trim_white_space(args[0]);
  const std::string_view router_arg = trim_white_space(args[1]);
  auto path_member = member_regex->match_prefix(path_arg);
  auto router_member = member_regex->match_prefix(router_arg);
  if (!path_member || !router_member) return std::nullopt;
  const std::string_view item = path_member->group(path_arg, 1);
  // Both members must be read from the same variable, or they do not describe one element.
  if (router_member->group(router_arg, 1) != item) return std::nullopt;
  // The innermost loop holding the call: the last one starting before it
  // that closes after it, looked for a few loops back.
  const Loop* loop = nullptr;
  auto it =
      std::lower_bound(loops_.begin(), loops_.end(), call_start,
                       [](const Loop& l, size_t at) { return l.start < at; });
  for (size_t steps = 0; it != loops_.begin() && steps < kMaxLoopsBack;
       ++steps) {
    // With loops at 10 to 200 and 50 to 90 and a call at 120, the search first meets the loop at
    // 50, which closed before the call, and then settles on the one at 10.
    --it;
    if (it->close > call_start) {
      loop = &*it;
      break;
    }
  }
  // The innermost loop decides: when its parameter is another name, no outer loop is tried.
  if (loop == nullptr || loop->item != item) return std::nullopt;
  auto [cached, added] = lists_.try_emplace(std::string(loop->list));
  // A list that could not be read is stored as none, so later calls do not search the code for it
  // again.
  if (added) cached->second = list_elements(code_, loop->list);
  const std::optional<std::string_view> elements = cached->second;
  if (!elements) return std::nullopt;
  const std::string_view path_key = path_member->group(path_arg, 2);
  const std::string_view router_key = router_member->group(router_arg, 2);
  std::vector<ListedMount> out;
  for (std::string_view element : split_js_top_level(*elements)) {
    if (out.size() == kMaxListedMounts) break;
    // Names, spreads and calls in the list are passed over. The size test keeps front() and back()
    // off an empty element.
    if (element.size() < 2 || element.front() != '{' || element.back() != '}') {
      continue;
    }
    const std::string_view object = element.substr(1, element.size() - 2);
    const std::optional<std::string_view> path = member_value(object, path_key);
    const std::optional<std::string_view> router =
        member_value(object, router_key);
    if (!path || !router || !identifier_regex->match_prefix(*router)) continue;
    std::optional<std::string> normalized =
        read_route_path_literal(constants, *path);
    if (!normalized) continue;
    out.push_back({std::move(*normalized), std::string(*router)});
  }
  // May be empty: the loop and its list were recognized but no element could be read, which
  // differs from the nullopt of a call that is no such mount.
  return out;
}

}  // namespace railvane::express
