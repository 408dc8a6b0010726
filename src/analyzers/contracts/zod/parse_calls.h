#pragma once
// Validation calls in handler text: `Name.parse(...)`, `Name.safeParse(...)`
// and their Async forms, what the validated data is (also through a local
// read from the request first), and the status of a validated response.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace railvane {

enum class ZodParseLocation : uint8_t {
  JsonBody,
  QueryString,
  PathParameters,
  ResponseBody,
  Unrecognized,
};

struct ZodParseCall {
  std::string name;     // the receiver: the schema's name
  std::string method;   // "parse", "safeParse", "parseAsync", ...
  uint64_t offset = 0;  // start of `name` in the handler text
  ZodParseLocation location = ZodParseLocation::Unrecognized;
};

// Every call of the text, left to right, not overlapping; a call whose
// parenthesis never closes is left out. Linear in the text however many
// calls it holds.
std::vector<ZodParseCall> read_zod_parse_calls(std::string_view text);

// The status of a response validated at `offset`: a .status(NNN) call in the
// 160 bytes before it, else a `status: NNN` option within 160 bytes before
// and 240 after, else "200".
std::string response_status(std::string_view text, uint64_t offset);

}  // namespace railvane
