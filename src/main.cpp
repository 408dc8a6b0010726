#include "analyzers/parsing/parse.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  railvane::use_throwing_parser_allocator();
  return railvane::run_cli(argc, argv);
}
