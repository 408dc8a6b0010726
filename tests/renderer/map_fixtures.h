/*
 * Provides builders for endpoints, dependencies and relations, a ready-made map and a substring
 * counter for the renderer tests. Tests change users_map by index and by id, and expected
 * coordinates follow from its order, so editing it shifts many expected values.
 */
#pragma once
// Small maps for the renderer tests, built record by record.

#include <optional>
#include <string>
#include <string_view>

#include "core/model.h"

namespace railvane::testing {

inline Endpoint make_endpoint(std::string id, std::string method,
                              std::string path, std::string district) {
  Endpoint endpoint;
  endpoint.id = std::move(id);
  endpoint.method = std::move(method);
  // Must come before the next line, which moves path away.
  endpoint.display_path = path;
  endpoint.path = std::move(path);
  endpoint.district = std::move(district);
  endpoint.framework = "express";
  return endpoint;
}

inline Dependency make_dependency(std::string id, std::string name,
                                  DependencyKind kind, bool pinned = false) {
  Dependency dependency;
  dependency.id = std::move(id);
  dependency.name = std::move(name);
  dependency.kind = kind;
  dependency.pinned = pinned;
  return dependency;
}

inline Relation make_relation(std::string endpoint_id,
                              std::string dependency_id,
                              Confidence confidence = Confidence::Exact) {
  // The ids are not checked against a map, so a test can build relations to endpoints that do not
  // exist.
  Relation relation;
  relation.endpoint_id = std::move(endpoint_id);
  relation.dependency_id = std::move(dependency_id);
  relation.confidence = confidence;
  return relation;
}

// One district USERS with three endpoints served by two lines.
inline ApiMap users_map() {
  ApiMap map;
  map.project.name = "users-api";
  map.endpoints = {make_endpoint("ep-1", "GET", "/users", "USERS"),
                   make_endpoint("ep-2", "POST", "/users", "USERS"),
                   make_endpoint("ep-3", "GET", "/users/{id}", "USERS")};
  map.dependencies = {
      make_dependency("dep-auth", "auth", DependencyKind::Middleware),
      make_dependency("dep-db", "postgres", DependencyKind::Datastore)};
  // Each dependency gets two stations and ep-1 gets both, which makes it the one interchange.
  map.relations = {
      make_relation("ep-1", "dep-auth"), make_relation("ep-1", "dep-db"),
      make_relation("ep-2", "dep-auth"), make_relation("ep-3", "dep-db")};
  return map;
}

// Count of non-overlapping occurrences of `needle` in `text`.
inline size_t count_of(std::string_view text, std::string_view needle) {
  // The needle must not be empty, because the search position would then not advance. Matches do
  // not overlap: "aa" counts once in "aaa".
  size_t count = 0;
  for (size_t pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace railvane::testing
