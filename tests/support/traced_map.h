/*
 * Flattens an ApiMap into three lists of strings that a test can compare directly. Dependencies
 * are read first because relations carry only dependency ids, which that pass makes resolvable to
 * names.
 */
#pragma once
// What the call-graph tracers added to a map, one readable line per record,
// for the tracer tests of every language.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "core/model.h"
#include "core/path.h"

namespace railvane::testing {

inline std::string where(const std::optional<SourceLocation>& at) {
  if (!at) return "";
  return fmt::format(" @{}:{}:{}", at->file, at->line, at->column);
}

struct Traced {
  std::vector<std::string> dependencies;  // "name kind [pinned] packages"
  std::vector<std::string> relations;     // "name confidence: evidence; ..."
  std::vector<std::string> diagnostics;   // "code: message @at"
};

inline Traced describe(const ApiMap& map) {
  Traced out;
  std::map<std::string, std::string> names;
  for (const Dependency& d : map.dependencies) {
    names[d.id] = d.name;
    std::string line =
        d.name + " " + std::string(dependency_kind_display(d.kind));
    if (d.pinned) line += " pinned";
    for (const std::string& p : d.packages) line += " " + p;
    out.dependencies.push_back(line);
  }
  for (const Relation& r : map.relations) {
    // An id that matches no dependency gives an empty name, so the line starts with a space.
    std::string line =
        names[r.dependency_id] +
        (r.confidence == Confidence::Exact ? " exact:" : " inferred:");
    for (const Evidence& e : r.evidence) {
      line += " " + std::string(json_name(e.kind)) + " " + e.detail +
              where(e.source) + ";";
    }
    out.relations.push_back(line);
  }
  for (const Diagnostic& d : map.diagnostics) {
    out.diagnostics.push_back(d.code + ": " + d.message + where(d.source));
  }
  // Sorting makes these two lists independent of map order; diagnostics, and the evidence within a
  // relation, keep theirs.
  std::sort(out.dependencies.begin(), out.dependencies.end());
  std::sort(out.relations.begin(), out.relations.end());
  return out;
}

}  // namespace railvane::testing
