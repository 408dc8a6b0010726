/*
 * Resolves a framework name given by the user against the kFrameworks table, ignoring ASCII case,
 * and checks the table's row order at compile time.
 */
#include "core/framework.h"

#include <fmt/format.h>

#include "core/text.h"

namespace railvane {

namespace {

// framework_names() indexes the table by enum value, so a misplaced row would give another
// framework's names.
constexpr bool rows_in_declaration_order() {
  for (size_t i = 0; i < std::size(kFrameworks); ++i) {
    if (static_cast<size_t>(kFrameworks[i].framework) != i) return false;
  }
  return true;
}
static_assert(rows_in_declaration_order());

}  // namespace

Result<Framework, std::string> parse_framework(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  for (const FrameworkNames& row : kFrameworks) {
    for (std::string_view accepted : row.accepted) {
      if (!accepted.empty() && lowered == accepted) return row.framework;
    }
  }
  return unexpected(
      fmt::format("unsupported framework '{}'", to_valid_utf8(name)));
}

}  // namespace railvane
