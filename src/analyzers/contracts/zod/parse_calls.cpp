#include "analyzers/contracts/zod/parse_calls.h"

#include <algorithm>

#include "analyzers/contracts/zod/scan.h"

namespace railvane {

namespace {

const FixedRegex kZodParseCallRegex{
    "valid zod parse call regex",
    R"(\b([A-Za-z_$][\w$]*)\s*\.\s*(parse|safeParse)\s*\()"};
const FixedRegex kResponseStatusRegex{
    "valid response status regex", R"(\.status\s*\(\s*([1-5][0-9]{2})\s*\))"};
const FixedRegex kResponseOptionStatusRegex{
    "valid response option status regex",
    R"(\bstatus\s*:\s*([1-5][0-9]{2})\b)"};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Moves back to the start of the character holding `offset`.
size_t char_start(std::string_view text, size_t offset) {
  while (offset > 0 && offset < text.size() &&
         (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    --offset;
  }
  return offset;
}

ZodParseLocation location_of(std::string_view prefix,
                             std::string_view argument) {
  if (contains(prefix, ".json(")) return ZodParseLocation::ResponseBody;
  if (contains(argument, ".body") || contains(argument, ".json(")) {
    return ZodParseLocation::JsonBody;
  }
  if (contains(argument, ".query") || contains(argument, "searchParams")) {
    return ZodParseLocation::QueryString;
  }
  if (contains(argument, ".params")) return ZodParseLocation::PathParameters;
  return ZodParseLocation::Unrecognized;
}

}  // namespace

std::vector<RegexMatch> find_zod_parse_calls(std::string_view text) {
  return kZodParseCallRegex->find_all(text);
}

std::optional<ZodParseCall> read_zod_parse_call(std::string_view text,
                                                const RegexMatch& match) {
  const size_t open = match.end() - 1;  // the match ends with "("
  std::optional<size_t> close = find_closing_paren(text, open);
  if (!close) return std::nullopt;
  const std::string_view argument = text.substr(open + 1, *close - open - 1);

  const std::string_view before = text.substr(0, match.start());
  const size_t statement = before.find_last_of(";\n");
  const std::string_view prefix = statement == std::string_view::npos
                                      ? before
                                      : before.substr(statement + 1);

  ZodParseCall call;
  call.name = std::string(match.group(text, 1));
  call.method = std::string(match.group(text, 2));
  call.offset = match.start();
  call.location = location_of(prefix, argument);
  return call;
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
