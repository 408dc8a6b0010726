#pragma once

namespace railvane {

// Parses the command line, runs the chosen command and returns the exit code.
int run_cli(int argc, char** argv);

}  // namespace railvane
