#pragma once
// The error of a run: each variant has one fixed message, printed by run_cli
// as "railvane: {}". A failed write to the standard streams has none: run_cli
// ends with status 101 without printing.

#include <filesystem>
#include <string>
#include <variant>

#include "analyzers/interface/analysis_error.h"
#include "cli/terminal.h"
#include "core/config/config.h"
#include "core/variant_error.h"
#include "renderer/render.h"

namespace railvane {

struct CliFailures {
  struct Config {
    ConfigError error;
  };
  struct Analysis {
    AnalysisError error;
  };
  struct Render {
    RenderError error;
  };
  struct SerializeJson {
    std::string message;  // the JSON writer's text
  };
  struct CreateOutputDirectory {
    std::filesystem::path path;
    std::string system_error;
  };
  struct WriteArtifact {
    std::filesystem::path path;
    std::string system_error;
  };
  struct ReplaceArtifact {
    std::filesystem::path path;
    std::string system_error;
  };
  struct EmptyOutputBasename {};
  struct AutomaticConfigNotRegular {
    std::filesystem::path path;
  };
  struct UnsafeOutputPath {
    std::filesystem::path path;
  };

  using Variant =
      std::variant<Config, Analysis, Render, SerializeJson,
                   CreateOutputDirectory, WriteArtifact, ReplaceArtifact,
                   EmptyOutputBasename, AutomaticConfigNotRegular,
                   UnsafeOutputPath, StreamWriteFailed>;
};

// Paths in the message are shown with U+FFFD for invalid parts.
using CliError = VariantError<CliFailures>;
template <>
std::string CliError::message() const;

}  // namespace railvane
