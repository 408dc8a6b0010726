#pragma once
// One `generate` or `check` run, from the parsed command line to the exit
// code.

#include <string>
#include <vector>

#include "analyzers/analysis.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/terminal.h"
#include "core/model.h"
#include "core/result.h"

namespace railvane {

// Exit code 0, 1 (stale artifacts) or 2 (strict gate), or the run's error.
Result<int, CliError> run_command(CliCommand command, CommonArgs args);

// The frameworks of the configuration that parse, in order; others are
// skipped (validation already refused them in a loaded file).
std::vector<Framework> parse_config_frameworks(
    const std::vector<std::string>& names);

// "{severity} [{code}] {message}{ (file:line)}" for each diagnostic, on
// standard error.
Status<StreamWriteFailed> print_diagnostics(
    const std::vector<Diagnostic>& diagnostics);

// One diagnostic line, without the line feed and before sanitizing.
std::string diagnostic_line(const Diagnostic& diagnostic);

}  // namespace railvane
