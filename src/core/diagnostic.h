#pragma once
// The one way analyzers and the driver build warning diagnostics.

#include <optional>
#include <string>

#include "core/model.h"

namespace railvane {

// A warning; a code, message or file that is not UTF-8 is mended.
Diagnostic make_warning(std::string code, std::string message,
                        std::optional<SourceLocation> source = std::nullopt);

// A warning about `file` as a whole, placed at its first line.
Diagnostic file_warning(std::string code, std::string file,
                        std::string message);

}  // namespace railvane
