#pragma once
// A scratch analysis root for the module-reader targets: one canonical
// directory per process, holding a few neighbour files for imports to
// resolve against, and removed at exit. Each input is written to one file
// under it and read back the way a run reads a source.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

class ScratchRoot {
 public:
  // `files`: relative path and text of each neighbour file.
  explicit ScratchRoot(
      const std::vector<std::pair<std::string, std::string>>& files) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rv-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = std::filesystem::canonical(pattern);
    for (const auto& [relative, text] : files) write(root_ / relative, text);
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes `text` to `relative` under the root and gives its path.
  std::filesystem::path put(const std::string& relative,
                            std::string_view text) const {
    std::filesystem::path path = root_ / relative;
    write(path, text);
    return path;
  }

 private:
  static void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
  }

  std::filesystem::path root_;
};

}  // namespace fuzz
