#pragma once
// The hard errors of an analysis. Each variant has one fixed message; the
// error travels unchanged to the run pipeline, which prints it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "core/variant_error.h"

namespace railvane {

struct AnalysisFailures {
  struct RootMissing {
    std::filesystem::path root;
  };
  struct RootUnresolvable {
    std::filesystem::path root;
    std::error_code source;
  };
  struct RootNotDirectory {
    std::filesystem::path root;  // the canonical root
  };
  struct RootUnreadable {
    std::filesystem::path root;  // the canonical root
    std::error_code source;
  };
  struct OpenApiRead {
    std::filesystem::path path;
    std::error_code source;
  };
  struct OpenApiTooLarge {
    std::filesystem::path path;
  };
  struct OpenApiParse {
    std::filesystem::path path;
    std::string message;
  };
  struct OpenApiOutsideRoot {
    std::filesystem::path path;
  };
  struct OpenApiNotRegularFile {
    std::filesystem::path path;
  };
  struct TooManyOpenApiDocuments {
    size_t count = 0;
  };
  struct InvalidGlob {
    // One of "scan.exclude", "map.include_routes", "map.exclude_routes",
    // "dependency.path_globs".
    std::string key;
    std::string glob;  // as configured, or "<compiled rules>"
    std::string message;
  };
  struct WorkspaceBudget {
    size_t files = 0;    // accepted files plus the one that broke the budget
    uint64_t bytes = 0;  // saturating
  };
  struct SafetyBudget {
    std::string message;  // validate_map's text, unchanged
  };

  using Variant = std::variant<RootMissing, RootUnresolvable, RootNotDirectory,
                               RootUnreadable, OpenApiRead, OpenApiTooLarge,
                               OpenApiParse, OpenApiOutsideRoot,
                               OpenApiNotRegularFile, TooManyOpenApiDocuments,
                               InvalidGlob, WorkspaceBudget, SafetyBudget>;
};

using AnalysisError = VariantError<AnalysisFailures>;
template <>
std::string AnalysisError::message() const;

// A failure to prepare the dependency rules as a whole.
AnalysisError compiled_rules_error(std::string message);

}  // namespace railvane
