#pragma once
// A clean git environment for the walk's tests.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace railvane::testing {

namespace fs = std::filesystem;

// Sets HOME to a temporary folder and clears the variables through which
// git could find other configuration; restores everything afterwards.
class GitEnvironment {
 public:
  GitEnvironment() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL",
                             "GIT_CONFIG_SYSTEM"}) {
      const char* v = ::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("GIT_CONFIG_GLOBAL");
    ::unsetenv("GIT_CONFIG_SYSTEM");
    cwd_ = fs::current_path();
  }
  ~GitEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    fs::current_path(cwd_, ec);
  }
  GitEnvironment(const GitEnvironment&) = delete;
  GitEnvironment& operator=(const GitEnvironment&) = delete;

  const fs::path& home() const { return home_.path(); }

 private:
  TempDir home_;
  std::map<std::string, std::optional<std::string>> saved_;
  fs::path cwd_;
};

}  // namespace railvane::testing
