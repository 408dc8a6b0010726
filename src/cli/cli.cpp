#include "cli/cli.h"

#include <cstdio>

namespace railvane {

int run_cli(int, char**) {
  std::puts("railvane 0.1.0");
  return 0;
}

}  // namespace railvane
