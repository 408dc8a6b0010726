#include "analyzers/contracts/zod/parse_calls.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "analyzers/javascript/identifier.h"
#include "analyzers/javascript/index.h"
#include "analyzers/javascript/symbols.h"
#include "analyzers/text/bracket_scan.h"
#include "analyzers/text/occurrences.h"
#include "analyzers/text/paren_index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"
#include "analyzers/text/word_sequence.h"
#include "core/text.h"

namespace railvane {

namespace {

const FixedRegex kZodParseCallRegex{
    "valid zod parse call regex",
    R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(parse|safeParse|parseAsync|safeParseAsync)\s*\()",
    PatternFamily::JavaScript};
const FixedRegex kResponseStatusRegex{"valid response status regex",
                                      R"(\.status\s*\(\s*([1-5][0-9]{2})\s*\))",
                                      PatternFamily::JavaScript};
const FixedRegex kResponseOptionStatusRegex{
    "valid response option status regex", R"(\bstatus\s*:\s*([1-5][0-9]{2})\b)",
    PatternFamily::JavaScript};

// `const name = value` and `const { a, b: c } = value` in handler text: the
// value runs to the end of its line or statement.
const FixedRegex kLocalRegex{
    "valid zod local regex",
    R"(\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=;\n]*)?=\s*([^;\n]+))",
    PatternFamily::JavaScript};
const FixedRegex kDestructuredRegex{
    "valid zod destructured local regex",
    R"(\b(?:const|let|var)\s*\{([^{}]*)\}\s*(?::[^=;\n]*)?=\s*([^;\n]+))",
    PatternFamily::JavaScript};
// The body read from a request: a local that holds the request's JSON or
// body stands for it only when read from a request by name, so that a
// response fetched from elsewhere is not taken for the request body.
const FixedRegex kRequestBodyRegex{
    "valid zod request body regex",
    R"((?i)\b(?:req|request|[a-z_$][\w$]*(?:req|request))\s*\.\s*(?:json\s*\(|body(?:[^\w$]|$)))",
    PatternFamily::JavaScript};
const FixedRegex kIdentifierArgumentRegex{
    "valid zod identifier argument regex",
    R"(^\s*(?:await\s+)?([A-Za-z_$][\w$]*)\s*$)", PatternFamily::JavaScript};

// What a local of the handler stands for: the text it was read from.
struct Local {
  size_t offset = 0;       // where it is declared
  std::string stands_for;  // `request.json()`, `req.body`, ...
};

// The locals of the text by name, in declaration order.
std::map<std::string, std::vector<Local>, std::less<>> read_locals(
    std::string_view text) {
  std::map<std::string, std::vector<Local>, std::less<>> locals;
  for (const RegexMatch& m : kLocalRegex->find_all(text)) {
    locals[std::string(m.group(text, 1))].push_back(
        {m.start(), std::string(m.group(text, 2))});
  }
  for (const RegexMatch& m : kDestructuredRegex->find_all(text)) {
    const std::string value(trim_white_space(m.group(text, 2)));
    for (std::string_view item : split_js_top_level(m.group(text, 1))) {
      // `a`, `a: b`, `a = fallback`: b (or a) stands for value.a.
      const std::string_view key =
          trim_white_space(item.substr(0, item.find_first_of(":=")));
      std::string_view bound = key;
      if (std::optional<size_t> colon = find_js_top_level(item, ':')) {
        bound = item.substr(*colon + 1);
        bound = trim_white_space(bound.substr(0, bound.find('=')));
      }
      if (!is_js_identifier(key) || !is_js_identifier(bound)) continue;
      locals[std::string(bound)].push_back(
          {m.start(), value + "." + std::string(key)});
    }
  }
  return locals;
}

// Moves back to the start of the character holding `offset`.
size_t char_start(std::string_view text, size_t offset) {
  while (offset > 0 && offset < text.size() &&
         (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    --offset;
  }
  return offset;
}

// The tests on the text around one call, in the order they are tried.
struct LocationTests {
  explicit LocationTests(std::string_view text)
      : json(text, ".json("),
        body(text, ".body"),
        query(text, ".query"),
        search_params(text, "searchParams"),
        params(text, ".params") {}

  // `prefix` and `argument` as offsets into the text, each [from, to).
  ZodParseLocation location_of(size_t prefix_from, size_t prefix_to,
                               size_t argument_from, size_t argument_to) const {
    auto in_argument = [&](const Occurrences& part) {
      return part.within(argument_from, argument_to);
    };
    if (json.within(prefix_from, prefix_to)) {
      return ZodParseLocation::ResponseBody;
    }
    if (in_argument(body) || in_argument(json)) {
      return ZodParseLocation::JsonBody;
    }
    if (in_argument(query) || in_argument(search_params)) {
      return ZodParseLocation::QueryString;
    }
    if (in_argument(params)) return ZodParseLocation::PathParameters;
    return ZodParseLocation::Unrecognized;
  }

  Occurrences json, body, query, search_params, params;
};

// The location of data read from what a local stands for, tested as the
// argument is: a request body only when read from a request by name.
ZodParseLocation location_of_local(std::string_view stands_for) {
  if (kRequestBodyRegex->find(stands_for)) return ZodParseLocation::JsonBody;
  const LocationTests tests(stands_for);
  ZodParseLocation location = tests.location_of(0, 0, 0, stands_for.size());
  // Bodies and JSON not read from a request are no request body.
  if (location == ZodParseLocation::JsonBody) {
    return ZodParseLocation::Unrecognized;
  }
  return location;
}

// The innermost "(" open at each of `offsets` (ascending), or npos, in one
// pass over the text; quoted text is skipped.
std::vector<size_t> enclosing_parens(std::string_view text,
                                     const std::vector<size_t>& offsets) {
  std::vector<size_t> open;
  std::vector<size_t> out;
  size_t i = 0;
  for (size_t offset : offsets) {
    while (i < offset && i < text.size()) {
      const char c = text[i];
      if (is_js_quote(c)) {
        i = skip_js_quoted(text, i);
        continue;
      }
      if (c == '(') open.push_back(i);
      if (c == ')' && !open.empty()) open.pop_back();
      ++i;
    }
    out.push_back(open.empty() ? std::string_view::npos : open.back());
  }
  return out;
}

// Whether the "(" at `paren` opens a `.json(` call: the call's value is the
// response, however the call is laid out over lines.
bool opens_json_call(std::string_view text, size_t paren) {
  if (paren == std::string_view::npos) return false;
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  };
  size_t end = paren;
  while (end > 0 && blank(text[end - 1])) --end;
  const std::string_view before = text.substr(0, end);
  if (!before.ends_with("json")) return false;
  size_t dot = end - 4;
  while (dot > 0 && blank(text[dot - 1])) --dot;
  return dot > 0 && text[dot - 1] == '.';
}

// The windows of the parse calls the pattern may match, in order: one for
// each parse method name after a "." and before a "(" (across white space),
// reaching back over the name before the ".". Windows never overlap, and a
// match lies in the window of its method name. Nothing when a byte outside
// ASCII lies where the pattern may read white space or a name: then only
// the pattern can tell.
std::optional<std::vector<TextWindow>> parse_call_windows(
    std::string_view text) {
  std::vector<TextWindow> out;
  // "arse" ends both "parse" and "safeParse".
  for (size_t hit = find_word(text, "arse", 0, 1);
       hit != std::string_view::npos;
       hit = find_word(text, "arse", hit + 1, 1)) {
    if (hit == 0) continue;
    size_t method = hit - 1;
    if (text[method] == 'P') {
      if (hit < 5 || text.substr(hit - 5, 4) != "safe") continue;
      method = hit - 5;
    } else if (text[method] != 'p') {
      continue;
    }
    size_t end = hit + 4;
    if (text.substr(end, 5) == "Async") end += 5;
    while (end < text.size() && may_be_pattern_space(text[end])) ++end;
    if (end < text.size() && outside_ascii(text[end])) return std::nullopt;
    if (end >= text.size() || text[end] != '(') continue;
    size_t start = method;
    auto skip_space_back = [&] {
      while (start > 0 && may_be_pattern_space(text[start - 1])) --start;
      return start == 0 || !outside_ascii(text[start - 1]);
    };
    if (!skip_space_back()) return std::nullopt;
    if (start == 0 || text[start - 1] != '.') continue;
    --start;
    if (!skip_space_back()) return std::nullopt;
    while (start > 0 && is_ident_char(text[start - 1])) --start;
    if (start > 0 && outside_ascii(text[start - 1])) return std::nullopt;
    out.push_back({start, end + 1});
  }
  return out;
}

}  // namespace

std::vector<ZodParseCall> read_zod_parse_calls(std::string_view text) {
  std::vector<ZodParseCall> calls;
  // Most handlers validate nothing: their text is not scanned.
  if (!may_hold_sequence(
          text, {{"."},
                 {"parse", "safeParse", "parseAsync", "safeParseAsync"},
                 {"("}})) {
    return calls;
  }
  // Searched only where a call may lie: handlers are long and calls few.
  const std::vector<RegexMatch> matches = find_all_in_windows(
      kZodParseCallRegex.get(), text, parse_call_windows(text));
  if (matches.empty()) return calls;
  const ParenIndex parens(text);
  const LocationTests tests(text);
  // Read only for a call whose argument says nothing of where it comes from.
  std::optional<std::map<std::string, std::vector<Local>, std::less<>>> locals;
  std::vector<size_t> starts;
  for (const RegexMatch& match : matches) starts.push_back(match.start());
  const std::vector<size_t> enclosing = enclosing_parens(text, starts);
  size_t k = 0;
  // A call's statement starts after the last ";" or line feed before it;
  // matches come in order, so the text before them is read once.
  size_t statement = 0;
  size_t read = 0;
  for (const RegexMatch& match : matches) {
    for (; read < match.start(); ++read) {
      if (text[read] == ';' || text[read] == '\n') statement = read + 1;
    }
    const size_t enclosed_by = enclosing[k++];
    const size_t open = match.end() - 1;  // the match ends with "("
    std::optional<size_t> close = parens.closing(open);
    if (!close) continue;
    ZodParseCall call;
    call.name = std::string(match.group(text, 1));
    call.method = std::string(match.group(text, 2));
    call.offset = match.start();
    // The argument of a `.json(` call laid out over lines is read as on
    // one line: the statement's text holds that call.
    call.location =
        opens_json_call(text, enclosed_by)
            ? ZodParseLocation::ResponseBody
            : tests.location_of(statement, match.start(), open + 1, *close);
    if (call.location == ZodParseLocation::Unrecognized) {
      // A local read from the request before the call, as if written here.
      const std::string_view argument =
          text.substr(open + 1, *close - open - 1);
      if (auto m = kIdentifierArgumentRegex->find(argument)) {
        if (!locals) locals = read_locals(text);
        auto it = locals->find(m->group(argument, 1));
        if (it != locals->end()) {
          const Local* latest = nullptr;
          for (const Local& local : it->second) {
            if (local.offset < match.start() &&
                (!latest || local.offset > latest->offset)) {
              latest = &local;
            }
          }
          if (latest) call.location = location_of_local(latest->stands_for);
        }
      }
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::string response_status(std::string_view text, uint64_t offset) {
  const size_t at = std::min<uint64_t>(offset, text.size());
  const size_t start = char_start(text, at < 160 ? 0 : at - 160);
  const size_t end = char_start(text, std::min(text.size(), at + 240));
  const std::string_view before = text.substr(start, at - start);
  if (auto m = kResponseStatusRegex->find(before)) {
    return std::string(m->group(before, 1));
  }
  const std::string_view window = text.substr(start, end - start);
  if (auto m = kResponseOptionStatusRegex->find(window)) {
    return std::string(m->group(window, 1));
  }
  return "200";
}

}  // namespace railvane
