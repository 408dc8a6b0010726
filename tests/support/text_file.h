#pragma once
// Whole-file reads for the tests: the bytes as they are, empty when the
// file cannot be opened (the comparison that follows reports it).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace railvane::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace railvane::testing
