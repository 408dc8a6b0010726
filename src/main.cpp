#include "analyzers/parsing/parse.h"
#include "cli/cli.h"
#include "core/exit_memory.h"
#include "core/parallel.h"

int main(int argc, char** argv) {
  railvane::configure_worker_heap();
  railvane::share_worker_heaps();
  // The process ends with the command: what it leaves is not freed.
  railvane::keep_memory_until_exit();
  railvane::use_throwing_parser_allocator();
  return railvane::run_cli(argc, argv);
}
