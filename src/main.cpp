#include "cli/cli.h"

int main(int argc, char** argv) {
  return railvane::run_cli(argc, argv);
}
