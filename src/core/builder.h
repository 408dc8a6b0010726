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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/path.h"
#include "core/shared_schema.h"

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

  using EndpointMap = std::map<std::string, Endpoint>;
  using SchemaMap = std::map<std::string, Schema, std::less<>>;
  using DependencyMap = std::map<std::string, Dependency>;
  using RelationMap = std::map<std::pair<std::string, std::string>, Relation>;
  using DiagnosticSet = std::set<Diagnostic>;

  // A record made ready on any thread: texts mended, lists sorted and cut
  // to the nested-item budget, checked against the text budgets, and put in
  // the node the builder links in as it is. What the builder does not keep
  // of it (a record merged into one held, say) stays with the caller.
  template <class Map>
  struct Prepared {
    typename Map::node_type node;      // the record under its key
    bool truncated = false;            // a list was cut to the budget
    std::optional<std::string> fault;  // why the record is dropped
  };
  using PreparedEndpoint = Prepared<EndpointMap>;
  using PreparedSchema = Prepared<SchemaMap>;
  using PreparedDependency = Prepared<DependencyMap>;
  using PreparedRelation = Prepared<RelationMap>;
  struct PreparedDiagnostic {
    DiagnosticSet::node_type node;  // mended and cut to the text budgets
  };

  explicit ModelBuilder(std::string project_name);
  // The schema index points into the builder's own map: moved, never
  // copied.
  ModelBuilder(const ModelBuilder&) = delete;
  ModelBuilder& operator=(const ModelBuilder&) = delete;
  ModelBuilder(ModelBuilder&&) = default;
  ModelBuilder& operator=(ModelBuilder&&) = default;

  static PreparedEndpoint prepare(Endpoint endpoint);
  static PreparedSchema prepare(Schema schema);
  static PreparedDependency prepare(Dependency dependency);
  static PreparedRelation prepare(Relation relation);
  static PreparedDiagnostic prepare(Diagnostic diagnostic);
  // The schema as produced and as prepared, for many routes to add.
  static std::shared_ptr<const SharedSchema> share(Schema schema);
  // Folds `repeat` into `first`, two prepared records of one key that are
  // to be added in this order: adding `first` alone then leaves the builder
  // as adding both would, given that nothing added between them drops a
  // record (a record with a fault, a diagnostic). False, and neither is
  // changed, when either record has a fault.
  static bool absorb(PreparedDependency& first, PreparedDependency& repeat);
  static bool absorb(PreparedRelation& first, PreparedRelation& repeat);

  // Records that an analyzer ran ("next", "express", "fastapi", "openapi").
  void add_framework(std::string_view name);
  // Each add takes a record as it is or prepared; a prepared one gives up
  // what the builder keeps.
  void add_schema(Schema schema);
  void add_schema(PreparedSchema& schema);
  // Copied only when no schema of its id is held; added again, it changes
  // nothing, so it is merged only once. Known by its address: it must stay
  // where it is while the builder lives.
  void add_schema(const SharedSchema& schema);
  void add_endpoint(Endpoint endpoint);
  void add_endpoint(PreparedEndpoint& endpoint);
  void add_dependency(Dependency dependency);
  void add_dependency(PreparedDependency& dependency);
  // Neither end needs to be held by the builder.
  void add_relation(Relation relation);
  void add_relation(PreparedRelation& relation);
  // Dropped without a trace once kMaxDiagnostics are held.
  void add_diagnostic(Diagnostic diagnostic);
  void add_diagnostic(PreparedDiagnostic& diagnostic);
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
  EndpointMap endpoints_;
  // The schemas held, in the order they came: put in id order by finish().
  // Kept in order as they came, each new schema's place was a search of the
  // ordered map, a key read at every level, on whichever core the builder
  // ran last: a fifth of the builder's time on a FastAPI tree of 290 routes.
  std::vector<SchemaMap::node_type> schemas_;
  // Each held schema by its id, viewed in its node.
  std::unordered_map<std::string_view, Schema*, StableIdHash> schema_at_;
  std::unordered_set<const SharedSchema*> shared_added_;
  DependencyMap dependencies_;
  RelationMap relations_;
  // Where the relations of the endpoint last given one begin (its first,
  // or the next endpoint's while it holds none), never the map's end, so
  // that a moved map keeps it valid: a route hands its relations one after
  // another, and a short walk over those it holds, just made and still in
  // the cache, replaces a search of the whole map for each.
  std::optional<std::string> relations_endpoint_;
  RelationMap::iterator endpoint_relations_;
  DiagnosticSet diagnostics_;
  // Records dropped for exceeding a text budget; relations to them go too.
  std::set<std::string> dropped_endpoints_;
  std::set<std::string> dropped_dependencies_;

  // Where `key` is held or goes: relations_.lower_bound(key).
  RelationMap::iterator relation_place(const RelationMap::key_type& key);
  void note_dropped(std::string_view what, std::string_view name,
                    const std::string& reason,
                    std::optional<SourceLocation> source);
  // Notes a dropped or cut schema and merges one whose id is held (from
  // `own` where the caller gives it up, else from a copy); true when it is
  // new and fits, to be held.
  bool place_schema(const Schema& schema, Schema* own, bool truncated,
                    const std::optional<std::string>& fault);
  // Holds the new schema of `node`.
  void hold_schema(SchemaMap::node_type node);
};

}  // namespace railvane
