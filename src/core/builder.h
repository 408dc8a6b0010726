#pragma once
// The map under construction. Records are inserted or merged by identifier
// under item budgets; whatever a budget cuts is reported once per budget as a
// "model-budget-truncated" warning in the map's own diagnostics, never to
// the caller. A record over one of the map's text budgets (a route path of
// 3000 characters, say) is dropped with a "model-item-dropped" warning, so
// the finished map always validates; diagnostics themselves are cut to fit.
// finish() puts every list into its final order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/model.h"

namespace railvane {

class ModelBuilder {
 public:
  static constexpr size_t kMaxFrameworks = 64;
  static constexpr size_t kMaxSchemas = 50000;
  static constexpr size_t kMaxEndpoints = 10000;
  static constexpr size_t kMaxRelations = 100000;
  static constexpr size_t kMaxDependencies = 10000;
  static constexpr size_t kMaxNestedItems = 1000;
  static constexpr size_t kMaxDiagnostics = 50000;

  explicit ModelBuilder(std::string project_name);

  // Records that an analyzer ran ("next", "express", "fastapi", "openapi").
  void add_framework(std::string_view name);
  void add_schema(Schema schema);
  void add_endpoint(Endpoint endpoint);
  void add_dependency(Dependency dependency);
  // Neither end needs to be held by the builder.
  void add_relation(Relation relation);
  // Dropped without a trace once kMaxDiagnostics are held.
  void add_diagnostic(Diagnostic diagnostic);
  // Whether add_relation could still hold a new relation of the endpoint:
  // false once the budget is spent and none of its relations are held.
  bool takes_relations_of(const std::string& endpoint_id) const;
  bool dependency_dropped(const std::string& id) const;
  // Adds the truncation warning for `label` (equal warnings collapse).
  void note_budget_truncation(std::string_view label, uint64_t limit);

  // Consumes the builder: sorted lists, only the schemas that the endpoints'
  // contracts reach. Call as std::move(builder).finish().
  ApiMap finish() &&;

 private:
  std::string project_name_;
  std::set<std::string> frameworks_;
  std::map<std::string, Endpoint> endpoints_;
  std::map<std::string, Schema, std::less<>> schemas_;
  std::map<std::string, Dependency> dependencies_;
  std::map<std::pair<std::string, std::string>, Relation> relations_;
  std::set<Diagnostic> diagnostics_;
  // Records dropped for exceeding a text budget; relations to them go too.
  std::set<std::string> dropped_endpoints_;
  std::set<std::string> dropped_dependencies_;

  void note_dropped(std::string_view what, std::string_view name,
                    const std::string& reason,
                    std::optional<SourceLocation> source);
};

}  // namespace railvane
