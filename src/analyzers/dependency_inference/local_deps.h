#pragma once
// Names and classifies a module of the analysed project as a map layer
// (middleware, repository, integration client, service) from the words of
// its path alone.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace railvane {

struct LocalDependency {
  std::string name;        // title-cased words, e.g. "User Profile"
  std::string_view label;  // "middleware", "repository",
                           // "integration client" or "service"
  DependencyKind kind = DependencyKind::Service;

  bool operator==(const LocalDependency&) const = default;
};

// `display_path` is root-relative with "/" separators. The name is the
// module's, never that of a function called in it: one module is one line.
std::optional<LocalDependency> classify_local_dependency(
    std::string_view display_path);

// The local dependencies of one module index: each module classified
// alone, then the modules that would share a line (same kind and name) told
// apart by their nearest directories, so that two modules never merge into
// one line by an accident of naming: lib/slack/transform.ts and
// lib/segment/transform.ts are Slack Transform and Segment Transform.
class LocalDependencyNames {
 public:
  LocalDependencyNames() = default;
  // Every module of the index, by display path.
  explicit LocalDependencyNames(const std::vector<std::string_view>& paths);

  // classify_local_dependency for a path outside the index.
  std::optional<LocalDependency> classify(std::string_view display_path) const;

 private:
  // Every module of the index, those that stand for no line included.
  std::map<std::string, std::optional<LocalDependency>, std::less<>> by_path_;
};

// Lower-case ASCII words of an identifier: camelCase, snake_case and
// kebab-case pieces split, runs of capitals kept together.
std::vector<std::string> identifier_words(std::string_view text);

bool is_data_access_verb(std::string_view word);

// The white-space separated pieces of `text`, each with a leading a-z
// upper-cased.
std::vector<std::string> title_case_words(std::string_view text);

}  // namespace railvane
