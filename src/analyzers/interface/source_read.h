#pragma once
// The warning that stands in for a source file a module index could not read.

#include <string_view>

#include "core/files.h"
#include "core/model.h"

namespace railvane {

// "source-budget" for a file over the 8 MiB source budget, "source-read" for
// any other failure; no source location.
Diagnostic source_read_warning(std::string_view display_path,
                               const BoundedReadError& error);

}  // namespace railvane
