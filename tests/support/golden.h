#pragma once
// Comparison with a committed golden file. On a mismatch the actual text is
// written beside the golden as <golden>.actual (ignored by git) so that a
// diff shows the change; with RAILVANE_UPDATE_GOLDENS=1 the golden itself is
// rewritten and the comparison passes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/text_file.h"

namespace railvane::testing {

inline bool updating_goldens() {
  const char* value = std::getenv("RAILVANE_UPDATE_GOLDENS");
  return value && std::string_view(value) == "1";
}

// The first line where `a` and `b` differ, 1-based, for the failure message.
inline size_t first_differing_line(std::string_view a, std::string_view b) {
  size_t line = 1;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '\n') ++line;
  }
  return line;
}

inline void expect_golden(std::string_view actual,
                          const std::filesystem::path& golden) {
  std::filesystem::path beside = golden;
  beside += ".actual";
  std::error_code ignored;
  if (updating_goldens()) {
    std::ofstream(golden, std::ios::binary | std::ios::trunc) << actual;
    std::filesystem::remove(beside, ignored);
    return;
  }
  const std::string expected = read_text(golden);
  if (actual == expected) {
    std::filesystem::remove(beside, ignored);
    return;
  }
  std::ofstream(beside, std::ios::binary | std::ios::trunc) << actual;
  ADD_FAILURE() << golden.string() << " differs from the actual text at line "
                << first_differing_line(actual, expected) << ";\n  diff "
                << golden.string() << " " << beside.string()
                << "\n  RAILVANE_UPDATE_GOLDENS=1 rewrites the golden";
}

}  // namespace railvane::testing
