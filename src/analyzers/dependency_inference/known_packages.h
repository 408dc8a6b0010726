#pragma once
// The fixed catalogue of packages that stand for a datastore or an external
// service, for JavaScript, TypeScript and Python imports alike.

#include <array>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace railvane {

struct KnownPackage {
  std::string_view name;  // the Dependency name
  std::vector<std::string_view> patterns;
  DependencyKind kind;
};

extern const std::array<KnownPackage, 28> KNOWN_PACKAGES;

// The first row (in table order) with a pattern that matches `specifier`:
// equal to it, a prefix followed by "/", equal to its text before the first
// ".", or, for a pattern ending in "/", a plain prefix. Exact bytes.
const KnownPackage* find_known_package(std::string_view specifier);

}  // namespace railvane
