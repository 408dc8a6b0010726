// Times the import of a generated OpenAPI document: operations over
// interlinked component schemas, as tests/analyzers/openapi makes it.
//   openapi_bench [OPERATIONS [COMPONENTS]]   (default 2000 and 1000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "analyzers/openapi/large_document.h"
#include "analyzers/openapi/openapi.h"
#include "core/json.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Arguments are positional, so components can be set only after operations. strtoull yields 0
  // for text that does not start with a number.
  const size_t operations =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000;
  const size_t components =
      argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
  const fs::path root = fs::temp_directory_path() / "railvane-openapi-bench";
  fs::create_directories(root);
  const fs::path doc = root / "api.json";
  const std::string text =
      railvane::testing::large_openapi_document(operations, components);
  // The temporary stream closes here, so the document is complete on disk before it is read back.
  std::ofstream(doc, std::ios::binary) << text;

  // The clock starts after the document has been generated and written, so only the import side is
  // measured.
  const auto start = std::chrono::steady_clock::now();
  railvane::ModelBuilder builder("bench");
  auto read =
      railvane::read_openapi_document(fs::canonical(root), doc, builder);
  if (!read) {
    std::fprintf(stderr, "%s\n", read.error().message().c_str());
    return 1;
  }
  // finish is called on an rvalue, so the builder counts as used up from here on.
  const railvane::ApiMap map = std::move(builder).finish();
  // Sizing the pretty-printed map falls inside the timed span, so the reported seconds include it
  // as well as the reading and building.
  const uint64_t bytes =
      railvane::map_json_size(map, railvane::JsonLayout::Pretty);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "%zu operations, %zu components: document %zu bytes, %zu schemas, "
      "%zu diagnostics, map %llu bytes, %.3f s\n",
      operations, components, text.size(), map.schemas.size(),
      map.diagnostics.size(), static_cast<unsigned long long>(bytes), seconds);
  fs::remove_all(root);
  return 0;
}
