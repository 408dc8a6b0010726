#pragma once
// A member of "paths" may hold its path item behind a "$ref" (to
// "#/components/pathItems/User", or to another member of "paths"). Local
// references are followed, a bounded number of hops; an item that cannot
// be read is skipped with a warning that names it.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/model.h"

namespace railvane {

inline constexpr uint32_t kMaxPathItemRefHops = 32;

struct PathItem {
  const JsonValue* value = nullptr;  // an object
  // Where the item stands: "#/paths/{key}" or the last reference followed.
  std::string pointer;
  // When reached through a reference into "paths", that member's key.
  std::optional<std::string> target_key;
};

// The path item of the member (`key`, `value`) of "paths"; nothing, with a
// warning at `at` in `warning`, when it is skipped.
std::optional<PathItem> resolve_path_item(const JsonValue& root,
                                          const std::string& key,
                                          const JsonValue& value,
                                          const SourceLocation& at,
                                          std::optional<Diagnostic>& warning);

}  // namespace railvane
