#include "analyzers/interface/source_read.h"

#include <fmt/format.h>

#include "core/text.h"

namespace railvane {

Diagnostic source_read_warning(std::string_view display_path,
                               const BoundedReadError& error) {
  Diagnostic d;
  d.severity = Severity::Warning;
  if (error.is_over_budget()) {
    d.code = "source-budget";
    d.message = fmt::format("Skipped {}: source exceeds the 8 MiB budget",
                            display_path);
  } else {
    d.code = "source-read";
    d.message = fmt::format("Could not read {}: {}", display_path,
                            to_valid_utf8(error.message));
  }
  return d;
}

}  // namespace railvane
