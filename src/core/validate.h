#pragma once
// The last gate of an analysis: the map's hard safety limits. Counts and
// text lengths first (characters, not bytes), then the byte size of the
// compact JSON document, streamed into a counter rather than built.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model.h"
#include "core/result.h"

namespace railvane {

// Text budgets of the map, in characters.
inline constexpr uint64_t kLongText = 4096;  // details, messages, paths
inline constexpr uint64_t kRoutePathText = 2048;
inline constexpr uint64_t kNameText = 512;
inline constexpr uint64_t kLabelText = 256;  // media types, districts, tags
inline constexpr uint64_t kCodeText = 128;   // diagnostic codes, formats
inline constexpr uint64_t kFrameworkText = 64;

// Success, or the message of the first violated limit, such as
// "endpoints exceeds the supported item budget (10001 > 10000)".
Status<std::string> validate_map(const ApiMap& map);

// "{label} exceeds the supported text budget ({chars} > {limit})" when
// `text` holds more than `limit` characters.
std::optional<std::string> check_text_budget(std::string_view label,
                                             std::string_view text,
                                             uint64_t limit);

// "{label} exceeds the supported item budget ({count} > {limit})" when
// `count` is greater than `limit`.
std::optional<std::string> check_item_budget(std::string_view label,
                                             uint64_t count, uint64_t limit);

// The first violated limit of one record, as validate_map words it. The
// builder uses these to drop an oversized record instead of failing the map.
std::optional<std::string> check_endpoint(const Endpoint& endpoint);
std::optional<std::string> check_schema(const Schema& schema);
std::optional<std::string> check_dependency(const Dependency& dependency);
std::optional<std::string> check_relation(const Relation& relation);

// An evidence record of the list named `label`: its detail under that
// label, then its source file as "evidence source path".
std::optional<std::string> check_evidence_budget(std::string_view label,
                                                 const Evidence& evidence);

}  // namespace railvane
