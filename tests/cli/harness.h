#pragma once
// Runs the built railvane binary in a child process and captures what it
// prints, for the end-to-end tests.

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace railvane::testing {

enum class Stdout { Captured, Closed, BrokenPipe };

struct RunResult {
  int code = -1;  // exit status; 128 + signal when killed
  long pid = 0;   // the child's process id (it names staging files)
  std::string out;
  std::string err;
};

RunResult run_railvane(const std::vector<std::string>& args,
                       const std::filesystem::path& cwd,
                       Stdout stdout_mode = Stdout::Captured);

// Starts railvane and kills it with SIGKILL after `delay_us` microseconds.
void run_and_kill(const std::vector<std::string>& args,
                  const std::filesystem::path& cwd, int delay_us);

// The file names in `dir`, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

}  // namespace railvane::testing
