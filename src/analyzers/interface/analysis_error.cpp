/*
 * Turns an analysis error into the one line of text shown for it. AnalysisError::message visits
 * the stored variant with MessageOf, which has one overload for each alternative and reads only
 * the fields that alternative carries. Paths, system errors and free text each go through a
 * conversion before they are formatted. The limits quoted come from the shared constants, so the
 * text follows when a limit changes.
 */
#include "analyzers/interface/analysis_error.h"

#include <fmt/format.h>

#include "core/files.h"
#include "core/fs_path.h"
#include "core/limits.h"
#include "core/text.h"

namespace railvane {

namespace {

// The operating system's description of an error, as valid UTF-8.
std::string os_text(const std::error_code& ec) {
  return io_error_message(ec);
}

// std::visit needs a result for each alternative, so a new error type in AnalysisFailures does not
// compile until it gets an overload here.
struct MessageOf {
  std::string operator()(const AnalysisError::RootMissing& e) const {
    return fmt::format("analysis root does not exist: {}",
                       display_path_text(e.root));
  }
  std::string operator()(const AnalysisError::RootUnresolvable& e) const {
    return fmt::format("failed to resolve analysis root {}: {}",
                       display_path_text(e.root), os_text(e.source));
  }
  std::string operator()(const AnalysisError::RootNotDirectory& e) const {
    return fmt::format("analysis root must be a directory: {}",
                       display_path_text(e.root));
  }
  std::string operator()(const AnalysisError::RootUnreadable& e) const {
    return fmt::format("failed to read analysis root {}: {}",
                       display_path_text(e.root), os_text(e.source));
  }
  std::string operator()(const AnalysisError::OpenApiRead& e) const {
    return fmt::format("failed to read OpenAPI document {}: {}",
                       display_path_text(e.path), os_text(e.source));
  }
  // The error carries no size, so only the limit is named.
  std::string operator()(const AnalysisError::OpenApiTooLarge& e) const {
    return fmt::format("OpenAPI document exceeds the {} input budget: {}",
                       byte_size_text(kOpenApiDocumentBudget),
                       display_path_text(e.path));
  }
  // The message is free text in a std::string, which may hold any bytes, hence the conversion to
  // valid UTF-8.
  std::string operator()(const AnalysisError::OpenApiParse& e) const {
    return fmt::format("failed to parse OpenAPI document {}: {}",
                       display_path_text(e.path), to_valid_utf8(e.message));
  }
  std::string operator()(const AnalysisError::OpenApiOutsideRoot& e) const {
    return fmt::format(
        "OpenAPI document resolves outside the analysis root: {}",
        display_path_text(e.path));
  }
  std::string operator()(const AnalysisError::OpenApiNotRegularFile& e) const {
    return fmt::format("OpenAPI document must be a regular file: {}",
                       display_path_text(e.path));
  }
  std::string operator()(
      const AnalysisError::TooManyOpenApiDocuments& e) const {
    return fmt::format(
        "no more than {} OpenAPI documents can be analyzed at once "
        "(received {})",
        kMaxOpenApiDocuments, e.count);
  }
  // With key "scan.exclude", glob "[a" and message "m" this reads: invalid scan.exclude glob '[a':
  // m
  std::string operator()(const AnalysisError::InvalidGlob& e) const {
    return fmt::format("invalid {} glob '{}': {}", to_valid_utf8(e.key),
                       to_valid_utf8(e.glob), to_valid_utf8(e.message));
  }
  // The bytes reached are printed as a plain number, the byte limit as a size text.
  std::string operator()(const AnalysisError::WorkspaceBudget& e) const {
    return fmt::format(
        "workspace source budget exceeded at {} files and {} bytes; limits "
        "are {} files and {} (use scan.exclude to narrow the root)",
        e.files, e.bytes, kWorkspaceFileBudget,
        byte_size_text(kWorkspaceByteBudget));
  }
  std::string operator()(const AnalysisError::SafetyBudget& e) const {
    return fmt::format("generated map exceeds a safety budget: {}",
                       to_valid_utf8(e.message));
  }
};

}  // namespace

// The header declares this specialization, so callers link to it and do not instantiate the
// general template.
template <>
std::string AnalysisError::message() const {
  return std::visit(MessageOf{}, value);
}

// Borrows the InvalidGlob form for a failure that belongs to no single glob: the fixed text in
// angle brackets takes the place of the pattern, and the message is moved in.
AnalysisError compiled_rules_error(std::string message) {
  return AnalysisError::InvalidGlob{"dependency.path_globs", "<compiled rules>",
                                    std::move(message)};
}

}  // namespace railvane
