/*
 * Builds a uniquely named directory below the system's temporary directory, lets tests fill it
 * through write(), and deletes it when the object goes out of scope. The process id separates test
 * programs running at once, and the static counter separates instances within one program.
 */
#pragma once
// A scratch directory tree for tests, removed afterwards.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace railvane::testing {

class TempTree {
 public:
  TempTree() {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("railvane-js-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)));
    // An earlier process may have had the same id and left its tree behind, so clear it first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "root");
    // canonical() needs an existing path, so it follows the creation. It resolves symbolic links,
    // so root_ may be spelled differently from dir_ / "root".
    root_ = std::filesystem::canonical(dir_ / "root");
  }
  ~TempTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The analysis root; `outside()` is a sibling directory not under it.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path outside() const { return dir_ / "outside"; }

  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view content) {
    // An absolute path is taken as it is, which lets a test write below outside().
    std::filesystem::path path =
        relative.is_absolute() ? relative : root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path root_;
};

}  // namespace railvane::testing
