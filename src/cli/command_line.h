#pragma once
// The command line: `railvane generate|check [ROOT] [options]`, parsed with
// CLI11 into the chosen command and its shared options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/analysis.h"
#include "core/config/config.h"
#include "core/result.h"

namespace railvane {

enum class CliCommand : uint8_t { Generate, Check };

struct CommonArgs {
  std::filesystem::path root = ".";
  std::optional<std::filesystem::path> out;
  std::vector<Framework> framework;  // command-line order, repeats kept
  std::vector<OutputFormat> format;  // command-line order, repeats kept
  std::vector<std::filesystem::path> openapi;
  std::optional<std::filesystem::path> config;
  std::optional<Theme> theme;
  bool strict = false;
};

struct ParsedCommandLine {
  CliCommand command = CliCommand::Generate;
  CommonArgs args;
};

// What the parser answered instead of a command: help, version or a usage
// error, with the texts for each stream and the exit code (0 or 2).
struct ParserExit {
  int code = 2;
  std::string out;
  std::string err;
};

// `argv[0]` is the program name.
Result<ParsedCommandLine, ParserExit> parse_command_line(
    int argc, const char* const* argv);

}  // namespace railvane
