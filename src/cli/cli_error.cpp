/*
 * Gives each kind of run failure the text that run_cli prints after its prefix. The text is chosen
 * by visiting the variant: configuration, analysis and render failures pass on the message of the
 * error they wrap, and the others are worded here around the path or reason they carry. System
 * reasons are stored as text when the error is built, so the message does not depend on errno at
 * the time it is asked for.
 */
#include "cli/cli_error.h"

#include <system_error>

#include <fmt/format.h>

#include "core/fs_path.h"
#include "core/overloaded.h"
#include "core/text.h"

namespace railvane {

template <>
std::string CliError::message() const {
  // Overloaded has one lambda per alternative and no catch-all, so a new alternative in
  // CliFailures::Variant does not compile until it is given a text here.
  return std::visit(
      Overloaded{
          [](const Config& e) { return e.error.message(); },
          [](const Analysis& e) { return e.error.message(); },
          [](const Render& e) { return e.error.message(); },
          [](const SerializeJson& e) {
            return fmt::format("failed to serialize JSON artifact: {}",
                               e.message);
          },
          [](const CreateOutputDirectory& e) {
            return fmt::format("failed to create output directory {}: {}",
                               display_path_text(e.path), e.system_error);
          },
          [](const WriteArtifact& e) {
            return fmt::format("failed to write artifact {}: {}",
                               display_path_text(e.path), e.system_error);
          },
          [](const ReplaceArtifact& e) {
            return fmt::format("failed to replace artifact {}: {}",
                               display_path_text(e.path), e.system_error);
          },
          [](const EmptyOutputBasename&) {
            return std::string("output basename cannot be empty");
          },
          [](const AutomaticConfigNotRegular& e) {
            return fmt::format(
                "automatic configuration must be a regular file inside the "
                "analysis root: {}",
                display_path_text(e.path));
          },
          [](const UnsafeOutputPath& e) {
            return fmt::format(
                "configured output path traverses a symbolic link or leaves "
                "the analysis root: {}",
                display_path_text(e.path));
          },
          [](const StreamWriteFailed&) {
            // std::visit needs a case for this alternative too, although run_cli_unguarded returns
            // before asking for its text.
            return std::string("standard output or error is not writable");
          },
      },
      value);
}

}  // namespace railvane
