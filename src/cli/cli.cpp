#include "cli/cli.h"

#include <new>

#include "cli/command_line.h"
#include "cli/run.h"
#include "cli/terminal.h"

namespace railvane {

namespace {

int run_cli_unguarded(int argc, char** argv) {
  auto parsed = parse_command_line(argc, argv);
  if (!parsed) {
    // The parser's own texts (help, version, usage) are printed unchanged.
    if (!write_stdout(parsed.error().out) ||
        !write_stderr(parsed.error().err)) {
      return kExitStreamFailure;
    }
    return parsed.error().code;
  }
  auto result = run_command(parsed->command, std::move(parsed->args));
  if (!result) {
    if (result.error().is<StreamWriteFailed>()) return kExitStreamFailure;
    if (!print_stderr_line("railvane: " + result.error().message())) {
      return kExitStreamFailure;
    }
    return 2;
  }
  return *result;
}

}  // namespace

int run_cli(int argc, char** argv) {
  prepare_standard_streams();
  try {
    return run_cli_unguarded(argc, argv);
  } catch (const std::bad_alloc&) {
    // Staging files are removed as the stack unwinds; no artifact was
    // replaced by a partial one.
    (void)write_stderr("railvane: out of memory\n");
    return 2;
  }
}

}  // namespace railvane
