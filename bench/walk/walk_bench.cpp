// Times one source walk of ROOT: prints the number of sources found and the
// best wall time of N runs. Built and run by compare.sh.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "analyzers/walk/walk.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: walk_bench ROOT [RUNS]\n");
    return 2;
  }
  const std::filesystem::path root = std::filesystem::canonical(argv[1]);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  double best = 1e9;
  size_t found = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto walked = railvane::walk_sources(root, std::nullopt);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    if (!walked) {
      std::fprintf(stderr, "walk failed: %s\n",
                   walked.error().message().c_str());
      return 1;
    }
    found = walked->js_files.size() + walked->python_files.size();
    if (s < best) best = s;
  }
  std::printf("%zu %.6f\n", found, best);
  return 0;
}
