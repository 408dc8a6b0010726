#include "analyzers/parsing/parallel.h"
#include "analyzers/parsing/parse.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  railvane::configure_worker_heap();
  railvane::use_throwing_parser_allocator();
  return railvane::run_cli(argc, argv);
}
