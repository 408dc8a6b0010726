/*
 * Builds both sides of a driver test: special files and a request for the input, and diagnostics
 * and maps for the expected result. The expected values are assembled in layers, with warning()
 * under no_routes() and that under empty_map(), while pretty_json() turns a map into text.
 */
#pragma once
// Temporary analysis roots and expected maps for the driver tests.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analyzers/analysis.h"
#include "core/json.h"
#include "support/temp_dir.h"

namespace railvane::testing {

namespace fs = std::filesystem;

inline void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // A fatal assertion returns from this helper only, which is why it returns void; the calling
  // test continues.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// A sparse file of `size` zero bytes.
inline void make_sparse(const fs::path& path, uint64_t size) {
  // The file must exist before resize_file can extend it.
  write_file(path, "");
  fs::resize_file(path, size);
}

inline std::string pretty_json(const ApiMap& map) {
  std::string out;
  EXPECT_TRUE(write_map_json_pretty(map, out).has_value());
  return out;
}

inline Diagnostic warning(std::string code, std::string message,
                          std::optional<std::string> file = std::nullopt) {
  Diagnostic d;
  d.code = std::move(code);
  d.severity = Severity::Warning;
  d.message = std::move(message);
  // A warning about a file points at position 1, 1; without a file the source stays unset.
  if (file) d.source = SourceLocation{*file, 1, 1};
  return d;
}

inline Diagnostic no_routes() {
  return warning("no-routes",
                 "No supported API routes were found; verify the root, "
                 "framework selection, and scan exclusions");
}

// The map of a run that found no endpoint: "no-routes" joins the given
// diagnostics.
inline ApiMap empty_map(std::string name, std::vector<std::string> frameworks,
                        std::vector<Diagnostic> diagnostics) {
  ApiMap map;
  map.project.name = std::move(name);
  map.project.frameworks = std::move(frameworks);
  diagnostics.push_back(no_routes());
  // Sorting after the push puts "no-routes" in its ordered place, so callers may pass diagnostics
  // in any order.
  std::sort(diagnostics.begin(), diagnostics.end());
  map.diagnostics = std::move(diagnostics);
  return map;
}

inline AnalysisRequest request_for(const fs::path& root) {
  return new_analysis_request(root);
}

}  // namespace railvane::testing
