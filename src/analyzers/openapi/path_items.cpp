/*
 * Follows the local "$ref" chain of one member of "paths" until it reaches an object without a
 * string "$ref". Each hop replaces the value, its pointer and its target key together, so the
 * result describes the last place reached. A chain that is too long, circular, foreign or broken
 * ends in one warning.
 */
#include "analyzers/openapi/path_items.h"

#include <set>

#include <fmt/format.h>

#include "analyzers/contracts/openapi/context.h"
#include "analyzers/contracts/openapi/schemas.h"
#include "analyzers/openapi/message_text.h"
#include "core/diagnostic.h"

namespace railvane {

namespace {

constexpr std::string_view kPathsPrefix = "#/paths/";

}  // namespace

std::optional<PathItem> resolve_path_item(const JsonValue& root,
                                          const std::string& key,
                                          const JsonValue& value,
                                          const SourceLocation& at,
                                          std::optional<Diagnostic>& warning) {
  const auto skip = [&](std::string why) -> std::optional<PathItem> {
    warning = make_warning("openapi-path-item-skipped",
                           fmt::format("OpenAPI path item '{}' was skipped: {}",
                                       message_text(key), why),
                           at);
    return std::nullopt;
  };
  PathItem item{&value, "#/paths/" + escape_pointer_token(key), std::nullopt};
  // Holds the references followed, not the starting member: when "/a" and "/b" refer to each
  // other, the hops are b, a, and then b again, which ends the walk.
  std::set<std::string, std::less<>> seen;
  for (uint32_t hops = 0;; ++hops) {
    if (!item.value->is_object()) {
      if (hops == 0) return skip("it is not an object");
      return skip(fmt::format("'{}' does not lead to a path item object",
                              message_text(item.pointer)));
    }
    const JsonValue* ref = item.value->find("$ref");
    if (ref == nullptr || !ref->is_string()) return item;
    const std::string& text = ref->as_string();
    if (text.size() < 2 || text.compare(0, 2, "#/") != 0) {
      return skip(fmt::format("its $ref '{}' points to another document",
                              message_text(text)));
    }
    // Tested before following, so 32 references are allowed and the 33rd is refused.
    if (hops == kMaxPathItemRefHops) {
      return skip(fmt::format("its $ref chain is longer than {} references",
                              kMaxPathItemRefHops));
    }
    if (!seen.insert(text).second) {
      return skip(
          fmt::format("its $ref chain comes back to '{}'", message_text(text)));
    }
    const JsonValue* found =
        lookup_json_pointer(root, std::string_view(text).substr(1));
    if (found == nullptr) {
      return skip(fmt::format("its $ref '{}' could not be resolved",
                              message_text(text)));
    }
    item.value = found;
    item.pointer = text;
    item.target_key.reset();
    // The start is capped at the text's length, since substr throws when it begins past the end.
    const std::string_view rest = std::string_view(text).substr(
        std::min(text.size(), kPathsPrefix.size()));
    // "#/paths/~1users" leaves "~1users" and sets the key "/users"; a pointer with a further "/"
    // leads below a member and sets none.
    if (text.compare(0, kPathsPrefix.size(), kPathsPrefix) == 0 &&
        rest.find('/') == std::string_view::npos) {
      item.target_key = unescape_pointer_token(rest);
    }
  }
}

}  // namespace railvane
