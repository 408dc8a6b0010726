#pragma once
// The one scratch directory of the tests: a fresh directory made by mkdtemp
// (so private to the user), canonical, removed with its content at the end.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace railvane::testing {

// Writes `text` to `path`, creating its parent directories.
inline void write_file(const std::filesystem::path& path,
                       std::string_view text = "") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base =
                       std::filesystem::temp_directory_path()) {
    std::string pattern = (base / "railvane-test-XXXXXX").native();
    const char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << pattern;
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The directory `relative` below this one, created with its parents.
  std::filesystem::path dir(const std::filesystem::path& relative) const {
    std::filesystem::create_directories(path_ / relative);
    return path_ / relative;
  }

  // Writes `text` to `relative` below this directory (an absolute path is
  // taken as it is) and returns the file's path.
  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view text) const {
    const std::filesystem::path file = path_ / relative;
    write_file(file, text);
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace railvane::testing
