#pragma once
// The hard errors of an analysis. Each variant has one fixed message; the
// error travels unchanged to the run pipeline, which prints it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace railvane {

struct AnalysisError {
  struct RootMissing {
    std::filesystem::path root;
  };
  struct RootUnresolvable {
    std::filesystem::path root;
    std::error_code source;
  };
  struct RootNotDirectory {
    std::filesystem::path root;  // the canonical root
  };
  struct RootUnreadable {
    std::filesystem::path root;  // the canonical root
    std::error_code source;
  };
  struct OpenApiRead {
    std::filesystem::path path;
    std::error_code source;
  };
  struct OpenApiTooLarge {
    std::filesystem::path path;
  };
  struct OpenApiParse {
    std::filesystem::path path;
    std::string message;
  };
  struct OpenApiOutsideRoot {
    std::filesystem::path path;
  };
  struct OpenApiNotRegularFile {
    std::filesystem::path path;
  };
  struct TooManyOpenApiDocuments {
    size_t count = 0;
  };
  struct InvalidGlob {
    // One of "scan.exclude", "map.include_routes", "map.exclude_routes",
    // "dependency.path_globs".
    std::string key;
    std::string glob;  // as configured, or "<compiled rules>"
    std::string message;
  };
  struct WorkspaceBudget {
    size_t files = 0;    // accepted files plus the one that broke the budget
    uint64_t bytes = 0;  // saturating
  };
  struct SafetyBudget {
    std::string message;  // validate_map's text, unchanged
  };

  using Variant = std::variant<RootMissing, RootUnresolvable, RootNotDirectory,
                               RootUnreadable, OpenApiRead, OpenApiTooLarge,
                               OpenApiParse, OpenApiOutsideRoot,
                               OpenApiNotRegularFile, TooManyOpenApiDocuments,
                               InvalidGlob, WorkspaceBudget, SafetyBudget>;

  template <class V,
            class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  AnalysisError(V&& v) : value(std::forward<V>(v)) {}

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V& as() const {
    return std::get<V>(value);
  }

  // The fixed message with the fields filled in (valid UTF-8).
  std::string message() const;

  Variant value;
};

// A failure to prepare the dependency rules as a whole.
AnalysisError compiled_rules_error(std::string message);

}  // namespace railvane
