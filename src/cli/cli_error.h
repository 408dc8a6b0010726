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
#include "renderer/render.h"

namespace railvane {

struct CliError {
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

  template <class V,
            class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  CliError(V&& v) : value(std::forward<V>(v)) {}

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }

  // The fixed message; paths shown with U+FFFD for invalid parts.
  std::string message() const;

  Variant value;
};

}  // namespace railvane
