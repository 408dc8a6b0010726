#pragma once
// The JSON map document: one hand-written writer that streams a finished
// ApiMap into a sink, in the pretty layout (the artifact), the compact
// layout (the page's data island) or into a byte counter (the size check,
// which must not hold the text). All three share the member rules, so they
// always agree byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/model.h"
#include "core/result.h"

namespace railvane {

struct JsonWriteError {
  std::string message;
};

// Where the writer's bytes go. A write takes all of its bytes or fails;
// the writer stops at the first failure.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual Status<JsonWriteError> write(std::string_view bytes) = 0;
};

// Appends to a caller-owned buffer; never fails.
class StringSink final : public JsonSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  Status<JsonWriteError> write(std::string_view bytes) override;

 private:
  std::string& out_;
};

// The byte-counting sink of the size check: stores nothing, counts what it
// accepts and refuses the first write that would pass `limit`.
class BudgetWriter final : public JsonSink {
 public:
  explicit BudgetWriter(uint64_t max_bytes) : limit(max_bytes) {}
  // Fails with "serialized output budget exceeded", leaving `written` as
  // it was, when written + bytes (saturating) would exceed `limit`.
  Status<JsonWriteError> write(std::string_view bytes) override;
  // The same for `bytes` bytes counted elsewhere.
  Status<JsonWriteError> add(uint64_t bytes);

  uint64_t written = 0;
  uint64_t limit;
};

// 32 MiB: the largest compact map document a run may produce.
inline constexpr uint64_t MAX_SERIALIZED_MAP_BYTES = 33554432;

enum class JsonLayout : uint8_t { Pretty, Compact };

// Streams the map document in `layout` into `sink`. The result is the
// sink's first error, if any; bytes written before it stay in the sink.
Status<JsonWriteError> write_map_json(const ApiMap& map, JsonLayout layout,
                                      JsonSink& sink);

// The byte size of the document in `layout`, counted without building it.
uint64_t map_json_size(const ApiMap& map, JsonLayout layout);

// At least map_json_size(map, layout), found without reading any text: each
// counts as if every byte took the longest escape. Below a budget, it
// spares the count.
uint64_t map_json_size_bound(const ApiMap& map, JsonLayout layout);

// Append the pretty (two-space indentation) or compact document to `out`.
// The document ends with its closing brace, without a line feed.
Status<JsonWriteError> write_map_json_pretty(const ApiMap& map,
                                             std::string& out);
Status<JsonWriteError> write_map_json_compact(const ApiMap& map,
                                              std::string& out);

// Counts the compact document's bytes into `writer` without building it:
// the same outcome as writing it there.
Status<JsonWriteError> measure_map_json(const ApiMap& map,
                                        BudgetWriter& writer);

// Appends `text` as a JSON string with its quotes: '"' and '\' escaped,
// \b \t \n \f \r as short escapes, other controls as \u00xx (lower-case
// hex), everything else (DEL and non-ASCII included) as its UTF-8 bytes.
// Ill-formed UTF-8 is written as U+FFFD, one per maximal ill-formed
// subpart, so the output is always valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// The JSON spellings of the map's enumerations ("open-api" for
// EvidenceKind::OpenApi; the others are the lower-case names).
std::string_view json_name(Confidence value);
std::string_view json_name(Severity value);
std::string_view json_name(ParameterLocation value);
std::string_view json_name(EvidenceKind value);
std::string_view json_name(SchemaKind value);
std::string_view json_name(LiteralKind value);
std::string_view json_name(DependencyKind value);

}  // namespace railvane
