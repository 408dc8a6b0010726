#pragma once
// An analysis root for the JavaScript tests, with a sibling directory that
// lies outside it.

#include <filesystem>
#include <string_view>

#include "support/temp_dir.h"

namespace railvane::testing {

class TempTree {
 public:
  TempTree() : root_(dir_.dir("root")) {}

  // The analysis root; `outside()` is a sibling directory not under it.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path outside() const { return dir_.path() / "outside"; }

  // Writes below the root (an absolute path is taken as it is).
  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view content) {
    return dir_.write(root_ / relative, content);
  }

 private:
  TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace railvane::testing
