/*
 * Turns a failed bounded read into a warning whose code tells an oversized source from other
 * failures.
 */
#include "analyzers/interface/source_read.h"

#include <fmt/format.h>

#include "core/diagnostic.h"
#include "core/limits.h"

namespace railvane {

Diagnostic source_read_warning(std::string_view display_path,
                               const BoundedReadError& error) {
  if (error.is_over_budget()) {
    // The budget text is built from kSourceBudget, so it follows the limit; error.message is not
    // used here.
    return make_warning(
        "source-budget",
        fmt::format("Skipped {}: source exceeds the {} budget", display_path,
                    byte_size_text(kSourceBudget)));
  }
  return make_warning("source-read", fmt::format("Could not read {}: {}",
                                                 display_path, error.message));
}

}  // namespace railvane
