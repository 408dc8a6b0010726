#include "analyzers/contracts/zod/parse_calls.h"

#include <algorithm>

#include "analyzers/text/occurrences.h"
#include "analyzers/text/paren_index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/word_sequence.h"

namespace railvane {

namespace {

const FixedRegex kZodParseCallRegex{
    "valid zod parse call regex",
    R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(parse|safeParse)\s*\()",
    PatternFamily::JavaScript};
const FixedRegex kResponseStatusRegex{"valid response status regex",
                                      R"(\.status\s*\(\s*([1-5][0-9]{2})\s*\))",
                                      PatternFamily::JavaScript};
const FixedRegex kResponseOptionStatusRegex{
    "valid response option status regex", R"(\bstatus\s*:\s*([1-5][0-9]{2})\b)",
    PatternFamily::JavaScript};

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

}  // namespace

std::vector<ZodParseCall> read_zod_parse_calls(std::string_view text) {
  std::vector<ZodParseCall> calls;
  // Most handlers validate nothing: their text is not scanned.
  if (!may_hold_sequence(text, {{"."}, {"parse", "safeParse"}, {"("}})) {
    return calls;
  }
  const std::vector<RegexMatch> matches = kZodParseCallRegex->find_all(text);
  if (matches.empty()) return calls;
  const ParenIndex parens(text);
  const LocationTests tests(text);
  // A call's statement starts after the last ";" or line feed before it;
  // matches come in order, so the text before them is read once.
  size_t statement = 0;
  size_t read = 0;
  for (const RegexMatch& match : matches) {
    for (; read < match.start(); ++read) {
      if (text[read] == ';' || text[read] == '\n') statement = read + 1;
    }
    const size_t open = match.end() - 1;  // the match ends with "("
    std::optional<size_t> close = parens.closing(open);
    if (!close) continue;
    ZodParseCall call;
    call.name = std::string(match.group(text, 1));
    call.method = std::string(match.group(text, 2));
    call.offset = match.start();
    call.location =
        tests.location_of(statement, match.start(), open + 1, *close);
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
