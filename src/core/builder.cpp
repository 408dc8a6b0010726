#include "core/builder.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/diagnostic.h"
#include "core/json.h"
#include "core/map_node.h"
#include "core/output_fit.h"
#include "core/pages.h"
#include "core/path.h"
#include "core/text.h"
#include "core/validate.h"

namespace railvane {

namespace {

constexpr std::string_view kTruncatedCode = "model-budget-truncated";

// A sort of a list of one or none would still take a buffer and move the
// element through it, and so would one of a sorted list: the merges keep
// the records' lists sorted, so most come to the end in order.
template <class T>
void sort_list(std::vector<T>& list) {
  if (list.size() > 1 && !std::is_sorted(list.begin(), list.end()))
    std::stable_sort(list.begin(), list.end());
}

// Sorts, drops equal neighbours and cuts to the nested-item budget. Returns
// true when more than the budget remained (exactly the budget is no cut).
template <class T>
bool normalize_list(std::vector<T>& list) {
  if (list.size() < 2) return false;
  sort_list(list);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  if (list.size() > ModelBuilder::kMaxNestedItems) {
    list.resize(ModelBuilder::kMaxNestedItems);
    return true;
  }
  return false;
}

// Whether `incoming` brings so few items to `held` that each is better
// looked up than both walked: a record many routes share, such as a schema
// with the evidence of every route that uses it, gains one item a route.
template <class T>
bool few_against(const std::vector<T>& incoming, const std::vector<T>& held) {
  return incoming.size() * 8 < held.size();
}

// Whether every item of the sorted `incoming` sorts after all of `held`:
// the common case of a record many routes share, which gains the evidence
// of each route in the order the routes come (their files, then lines).
template <class T>
bool all_after(const std::vector<T>& held, const std::vector<T>& incoming) {
  return !incoming.empty() && (held.empty() || held.back() < incoming.front());
}

// Whether the sorted `held` holds every item of the sorted `incoming`.
template <class T>
bool holds_all(const std::vector<T>& held, const std::vector<T>& incoming) {
  if (all_after(held, incoming)) return false;
  if (!few_against(incoming, held))
    return std::includes(held.begin(), held.end(), incoming.begin(),
                         incoming.end());
  for (const T& item : incoming) {
    if (!std::binary_search(held.begin(), held.end(), item)) return false;
  }
  return true;
}

// Appends `incoming` to `held` and normalizes. Both are already normalized,
// so a merge of the two sorted runs gives the same list as a full sort. A
// few items each go to their place: a merge would take a buffer and compare
// every neighbour of a long list again.
template <class T>
bool union_list(std::vector<T>& held, std::vector<T>&& incoming) {
  if (incoming.empty()) return false;
  if (all_after(held, incoming)) {
    held.insert(held.end(), std::make_move_iterator(incoming.begin()),
                std::make_move_iterator(incoming.end()));
  } else if (few_against(incoming, held)) {
    auto from = held.begin();
    for (T& item : incoming) {
      from = std::lower_bound(from, held.end(), item);
      if (from != held.end() && *from == item) continue;
      from = held.insert(from, std::move(item));
    }
  } else {
    // Most often everything is held already: nothing to move or compare
    // again.
    if (held.size() <= ModelBuilder::kMaxNestedItems &&
        std::includes(held.begin(), held.end(), incoming.begin(),
                      incoming.end()))
      return false;
    size_t middle = held.size();
    held.insert(held.end(), std::make_move_iterator(incoming.begin()),
                std::make_move_iterator(incoming.end()));
    std::inplace_merge(held.begin(),
                       held.begin() + static_cast<ptrdiff_t>(middle),
                       held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
  }
  if (held.size() > ModelBuilder::kMaxNestedItems) {
    held.resize(ModelBuilder::kMaxNestedItems);
    return true;
  }
  return false;
}

// Room for `count` records, present before they are moved in: a list of
// thousands of records is a fresh block of hundreds of KiB.
template <class T>
void reserve_present(std::vector<T>& list, size_t count) {
  list.reserve(count);
  populate_pages(list.data(), list.capacity() * sizeof(T));
}

// The map must be valid UTF-8 whatever the analyzers hand in; texts are
// copied only when they need mending.
void mend(std::string& text) {
  if (!is_valid_utf8(text)) text = to_valid_utf8(text);
}
void mend(std::optional<std::string>& text) {
  if (text) mend(*text);
}
void mend(std::vector<std::string>& texts) {
  for (std::string& t : texts) mend(t);
}
void mend(SourceLocation& s) {
  mend(s.file);
}
void mend(std::optional<SourceLocation>& s) {
  if (s) mend(*s);
}
void mend(std::vector<SourceLocation>& list) {
  for (SourceLocation& s : list) mend(s);
}
void mend(Evidence& e) {
  mend(e.detail);
  mend(e.source);
}
void mend(std::vector<Evidence>& list) {
  for (Evidence& e : list) mend(e);
}
void mend(Content& c) {
  mend(c.media_type);
  mend(c.schema_id);
}
void mend(std::vector<Content>& list) {
  for (Content& c : list) mend(c);
}
void mend(Literal& l) {
  mend(l.value);
}
void mend(Contract& c) {
  for (Parameter& p : c.request.parameters) {
    mend(p.name);
    mend(p.schema_id);
  }
  mend(c.request.bodies);
  for (Response& r : c.responses) {
    mend(r.status);
    mend(r.contents);
  }
  mend(c.evidence);
}
void mend(Schema& s) {
  mend(s.id);
  mend(s.name);
  mend(s.format);
  for (SchemaProperty& p : s.properties) {
    mend(p.name);
    mend(p.schema_id);
  }
  mend(s.items);
  mend(s.variants);
  for (Literal& l : s.enum_values) mend(l);
  if (s.const_value) mend(*s.const_value);
  mend(s.constraints.minimum);
  mend(s.constraints.maximum);
  mend(s.constraints.pattern);
  mend(s.evidence);
}
void mend(Endpoint& e) {
  mend(e.id);
  mend(e.method);
  mend(e.path);
  mend(e.display_path);
  mend(e.district);
  mend(e.framework);
  mend(e.operation_id);
  mend(e.tags);
  mend(e.sources);
  if (e.contract) mend(*e.contract);
}

// Replaces a matched entry only when the incoming contract is exact; appends
// an unmatched one while there is room. Returns true when one was dropped.
bool merge_contents(std::vector<Content>& held,
                    const std::vector<Content>& incoming, bool exact) {
  bool truncated = false;
  for (const Content& content : incoming) {
    auto match = std::find_if(held.begin(), held.end(), [&](const Content& c) {
      return c.media_type == content.media_type;
    });
    if (match != held.end()) {
      if (exact) *match = content;
    } else if (held.size() < ModelBuilder::kMaxNestedItems) {
      held.push_back(content);
    } else {
      truncated = true;
    }
  }
  return truncated;
}

// Merges I into H; parameters, bodies and responses are left unsorted until
// finish(). Returns true when anything was cut.
bool merge_contracts(Contract& held, Contract incoming) {
  bool exact = incoming.confidence == Confidence::Exact;
  if (exact) held.confidence = Confidence::Exact;
  bool truncated = false;

  std::vector<Parameter>& params = held.request.parameters;
  for (Parameter& param : incoming.request.parameters) {
    auto match =
        std::find_if(params.begin(), params.end(), [&](const Parameter& p) {
          return p.name == param.name && p.location == param.location;
        });
    if (match != params.end()) {
      if (exact) *match = std::move(param);
    } else if (params.size() < ModelBuilder::kMaxNestedItems) {
      params.push_back(std::move(param));
    } else {
      truncated = true;
    }
  }

  truncated |=
      merge_contents(held.request.bodies, incoming.request.bodies, exact);

  for (Response& response : incoming.responses) {
    auto match = std::find_if(
        held.responses.begin(), held.responses.end(),
        [&](const Response& r) { return r.status == response.status; });
    if (match != held.responses.end()) {
      truncated |= merge_contents(match->contents, response.contents, exact);
    } else if (held.responses.size() < ModelBuilder::kMaxNestedItems) {
      held.responses.push_back(std::move(response));
    } else {
      truncated = true;
    }
  }

  truncated |= union_list(held.evidence, std::move(incoming.evidence));
  return truncated;
}

// Whether merging `incoming` into `held` (both prepared) would leave
// `held` as it is: most routes bring a model class the map already holds.
// The evidence is compared first: a route of another file brings its own,
// and the merge then compares the properties anyway.
bool merge_changes_nothing(const Schema& held, const Schema& incoming) {
  return (incoming.confidence != Confidence::Exact ||
          held.confidence == Confidence::Exact) &&
         (held.kind != SchemaKind::Unknown ||
          incoming.kind == SchemaKind::Unknown) &&
         (held.name || !incoming.name) &&
         holds_all(held.evidence, incoming.evidence) &&
         holds_all(held.properties, incoming.properties) &&
         holds_all(held.variants, incoming.variants) &&
         holds_all(held.enum_values, incoming.enum_values);
}

// What a merge takes of `incoming` besides its lists: confidence only rises,
// and the kind (with what goes with it) and the name stay once set.
void merge_schema_fields(Schema& held, const Schema& incoming) {
  if (incoming.confidence == Confidence::Exact) {
    held.confidence = Confidence::Exact;
  }
  if (held.kind == SchemaKind::Unknown &&
      incoming.kind != SchemaKind::Unknown) {
    held.kind = incoming.kind;
    held.format = incoming.format;
    held.items = incoming.items;
    held.const_value = incoming.const_value;
    held.constraints = incoming.constraints;
    held.nullable = incoming.nullable;
  }
  if (!held.name) held.name = incoming.name;
}

// Merges the prepared `incoming` into `held`, taking its lists. Returns
// true when a list was cut.
bool merge_schema(Schema& held, Schema& incoming) {
  merge_schema_fields(held, incoming);
  bool truncated = union_list(held.properties, std::move(incoming.properties));
  truncated |= union_list(held.variants, std::move(incoming.variants));
  truncated |= union_list(held.enum_values, std::move(incoming.enum_values));
  truncated |= union_list(held.evidence, std::move(incoming.evidence));
  return truncated;
}

// Merges into `held` what the sorted `incoming` adds: a copy of it only
// when it holds an item `held` lacks. As union_list gives it.
template <class T>
bool union_from(std::vector<T>& held, const std::vector<T>& incoming) {
  if (incoming.empty() || (held.size() <= ModelBuilder::kMaxNestedItems &&
                           holds_all(held, incoming)))
    return false;
  return union_list(held, std::vector<T>(incoming));
}

// merge_schema of a prepared schema the builder does not own (one shared
// by many routes): what it adds is copied, not the whole schema. Merged
// again, a shared schema mostly adds nothing or one list.
bool merge_schema_from(Schema& held, const Schema& incoming) {
  merge_schema_fields(held, incoming);
  bool truncated = union_from(held.properties, incoming.properties);
  truncated |= union_from(held.variants, incoming.variants);
  truncated |= union_from(held.enum_values, incoming.enum_values);
  truncated |= union_from(held.evidence, incoming.evidence);
  return truncated;
}

// Merges `incoming` into the held dependency of its id, taking its
// packages. Returns true when the list was cut.
bool merge_dependency(Dependency& held, Dependency& incoming) {
  held.pinned = held.pinned || incoming.pinned;
  return union_list(held.packages, std::move(incoming.packages));
}

// Merges `incoming` into the held relation of its key, taking its
// evidence. Returns true when the list was cut.
bool merge_relation(Relation& held, Relation& incoming) {
  if (incoming.confidence == Confidence::Exact)
    held.confidence = Confidence::Exact;
  return union_list(held.evidence, std::move(incoming.evidence));
}

}  // namespace

ModelBuilder::ModelBuilder(std::string project_name)
    : project_name_(std::move(project_name)) {
  mend(project_name_);
}

void ModelBuilder::note_budget_truncation(std::string_view label,
                                          uint64_t limit) {
  if (diagnostics_.size() >= kMaxDiagnostics) return;
  diagnostics_.insert(make_warning(
      std::string(kTruncatedCode),
      fmt::format("Truncated {} at the supported {}-item model budget", label,
                  limit)));
}

ModelBuilder::PreparedDiagnostic ModelBuilder::prepare(Diagnostic diagnostic) {
  mend(diagnostic.code);
  mend(diagnostic.message);
  mend(diagnostic.source);
  // Over-long texts are cut in the middle: both ends of a path tell most.
  diagnostic.code = cut_middle(diagnostic.code, kCodeText);
  diagnostic.message = cut_middle(diagnostic.message, kLongText);
  if (diagnostic.source)
    diagnostic.source->file = cut_middle(diagnostic.source->file, kLongText);
  return {make_node<DiagnosticSet>(std::move(diagnostic))};
}

void ModelBuilder::add_diagnostic(Diagnostic diagnostic) {
  if (diagnostics_.size() >= kMaxDiagnostics) return;
  PreparedDiagnostic prepared = prepare(std::move(diagnostic));
  add_diagnostic(prepared);
}

void ModelBuilder::add_diagnostic(PreparedDiagnostic& diagnostic) {
  if (diagnostics_.size() >= kMaxDiagnostics || diagnostic.node.empty()) return;
  auto inserted = diagnostics_.insert(std::move(diagnostic.node));
  if (!inserted.inserted) diagnostic.node = std::move(inserted.node);
}

void ModelBuilder::note_dropped(std::string_view what, std::string_view name,
                                const std::string& reason,
                                std::optional<SourceLocation> source) {
  add_diagnostic(make_warning(
      "model-item-dropped",
      fmt::format("Dropped {} {}: {}", what, cut_middle(name, 200), reason),
      std::move(source)));
}

void ModelBuilder::add_framework(std::string_view name) {
  std::string text = to_valid_utf8(name);
  if (frameworks_.count(text) != 0) return;
  if (frameworks_.size() < kMaxFrameworks) {
    frameworks_.insert(std::move(text));
  } else {
    note_budget_truncation("frameworks", kMaxFrameworks);
  }
}

ModelBuilder::PreparedSchema ModelBuilder::prepare(Schema schema) {
  PreparedSchema out;
  mend(schema);
  out.truncated = normalize_list(schema.properties);
  out.truncated |= normalize_list(schema.variants);
  out.truncated |= normalize_list(schema.enum_values);
  out.truncated |= normalize_list(schema.evidence);
  out.fault = check_schema(schema);
  std::string key = schema.id;
  out.node = make_node<SchemaMap>(std::move(key), std::move(schema));
  return out;
}

std::shared_ptr<const SharedSchema> ModelBuilder::share(Schema schema) {
  auto shared = std::make_shared<SharedSchema>();
  shared->schema = schema;
  PreparedSchema prepared = prepare(std::move(schema));
  shared->prepared = std::move(prepared.node.mapped());
  shared->truncated = prepared.truncated;
  shared->fault = std::move(prepared.fault);
  return shared;
}

void ModelBuilder::add_schema(Schema schema) {
  PreparedSchema prepared = prepare(std::move(schema));
  add_schema(prepared);
}

bool ModelBuilder::place_schema(const Schema& schema, Schema* own,
                                bool truncated,
                                const std::optional<std::string>& fault) {
  if (fault) {
    std::optional<SourceLocation> source;
    if (!schema.evidence.empty()) source = schema.evidence.front().source;
    note_dropped("schema", schema.name.value_or(schema.id), *fault,
                 std::move(source));
    return false;
  }
  const auto found = schema_at_.find(schema.id);
  const bool held = found != schema_at_.end();
  if (held) {
    Schema& held_schema = *found->second;
    if (own == nullptr) {
      truncated |= merge_schema_from(held_schema, schema);
    } else if (!merge_changes_nothing(held_schema, schema)) {
      truncated |= merge_schema(held_schema, *own);
    }
  }
  if (!held && schemas_.size() >= kMaxSchemas) {
    note_budget_truncation("schemas", kMaxSchemas);
    return false;
  }
  if (truncated) note_budget_truncation("schema nested items", kMaxNestedItems);
  return !held;
}

void ModelBuilder::hold_schema(SchemaMap::node_type node) {
  schemas_.push_back(std::move(node));
  SchemaMap::node_type& held = schemas_.back();
  schema_at_.emplace(held.key(), &held.mapped());
}

void ModelBuilder::add_schema(PreparedSchema& prepared) {
  if (prepared.node.empty()) return;
  Schema& schema = prepared.node.mapped();
  if (place_schema(schema, &schema, prepared.truncated, prepared.fault))
    hold_schema(std::move(prepared.node));
}

void ModelBuilder::add_schema(const SharedSchema& shared) {
  // A merge of what was merged before leaves everything as it is: lists
  // only grow, the kind and name stay once set, confidence only rises, and
  // warnings collapse.
  if (!shared_added_.insert(&shared).second) return;
  if (place_schema(shared.prepared, nullptr, shared.truncated, shared.fault))
    hold_schema(make_node<SchemaMap>(shared.prepared.id, shared.prepared));
}

ModelBuilder::PreparedEndpoint ModelBuilder::prepare(Endpoint endpoint) {
  PreparedEndpoint out;
  mend(endpoint);
  out.truncated = normalize_list(endpoint.tags);
  out.truncated |= normalize_list(endpoint.sources);
  if (endpoint.contract) {
    Contract& contract = *endpoint.contract;
    out.truncated |= normalize_list(contract.request.parameters);
    out.truncated |= normalize_list(contract.request.bodies);
    out.truncated |= normalize_list(contract.responses);
    out.truncated |= normalize_list(contract.evidence);
    for (Response& response : contract.responses) {
      out.truncated |= normalize_list(response.contents);
    }
  }
  out.fault = check_endpoint(endpoint);
  std::string key = endpoint.id;
  out.node = make_node<EndpointMap>(std::move(key), std::move(endpoint));
  return out;
}

void ModelBuilder::add_endpoint(Endpoint endpoint) {
  PreparedEndpoint prepared = prepare(std::move(endpoint));
  add_endpoint(prepared);
}

void ModelBuilder::add_endpoint(PreparedEndpoint& prepared) {
  if (prepared.node.empty()) return;
  Endpoint& endpoint = prepared.node.mapped();
  if (prepared.fault) {
    std::optional<SourceLocation> source;
    if (!endpoint.sources.empty()) source = endpoint.sources.front();
    note_dropped("endpoint", endpoint.method + " " + endpoint.path,
                 *prepared.fault, std::move(source));
    dropped_endpoints_.insert(endpoint.id);
    return;
  }

  bool truncated = prepared.truncated;
  auto held_it = endpoints_.lower_bound(prepared.node.key());
  if (held_it != endpoints_.end() && held_it->first == prepared.node.key()) {
    Endpoint& held = held_it->second;
    truncated |= union_list(held.tags, std::move(endpoint.tags));
    truncated |= union_list(held.sources, std::move(endpoint.sources));
    held.spec_only = held.spec_only && endpoint.spec_only;
    if (!held.operation_id)
      held.operation_id = std::move(endpoint.operation_id);
    // A route found in code relabels a document-only endpoint, never the
    // reverse.
    if (held.framework == "openapi" && endpoint.framework != "openapi") {
      held.framework = std::move(endpoint.framework);
      held.display_path = std::move(endpoint.display_path);
    }
    if (endpoint.contract) {
      if (!held.contract) {
        held.contract = std::move(endpoint.contract);
      } else {
        truncated |=
            merge_contracts(*held.contract, std::move(*endpoint.contract));
      }
    }
    if (truncated)
      note_budget_truncation("endpoint nested items", kMaxNestedItems);
    return;
  }
  if (endpoints_.size() >= kMaxEndpoints) {
    note_budget_truncation("endpoints", kMaxEndpoints);
    return;
  }
  endpoints_.insert(held_it, std::move(prepared.node));
  if (truncated)
    note_budget_truncation("endpoint nested items", kMaxNestedItems);
}

ModelBuilder::PreparedDependency ModelBuilder::prepare(Dependency dependency) {
  PreparedDependency out;
  mend(dependency.id);
  mend(dependency.name);
  mend(dependency.packages);
  out.truncated = normalize_list(dependency.packages);
  out.fault = check_dependency(dependency);
  std::string key = dependency.id;
  out.node = make_node<DependencyMap>(std::move(key), std::move(dependency));
  return out;
}

bool ModelBuilder::absorb(PreparedDependency& first,
                          PreparedDependency& repeat) {
  if (first.fault || repeat.fault) return false;
  first.truncated |= repeat.truncated;
  first.truncated |=
      merge_dependency(first.node.mapped(), repeat.node.mapped());
  return true;
}

void ModelBuilder::add_dependency(Dependency dependency) {
  PreparedDependency prepared = prepare(std::move(dependency));
  add_dependency(prepared);
}

void ModelBuilder::add_dependency(PreparedDependency& prepared) {
  if (prepared.node.empty()) return;
  Dependency& dependency = prepared.node.mapped();
  if (prepared.fault) {
    note_dropped("dependency", dependency.name, *prepared.fault, std::nullopt);
    dropped_dependencies_.insert(dependency.id);
    return;
  }

  bool truncated = prepared.truncated;
  auto held_it = dependencies_.lower_bound(prepared.node.key());
  if (held_it != dependencies_.end() && held_it->first == prepared.node.key()) {
    truncated |= merge_dependency(held_it->second, dependency);
    if (truncated)
      note_budget_truncation("dependency packages", kMaxNestedItems);
    return;
  }
  if (dependencies_.size() >= kMaxDependencies) {
    note_budget_truncation("dependencies", kMaxDependencies);
    return;
  }
  dependencies_.insert(held_it, std::move(prepared.node));
  if (truncated) note_budget_truncation("dependency packages", kMaxNestedItems);
}

ModelBuilder::PreparedRelation ModelBuilder::prepare(Relation relation) {
  PreparedRelation out;
  mend(relation.endpoint_id);
  mend(relation.dependency_id);
  mend(relation.evidence);
  out.truncated = normalize_list(relation.evidence);
  out.fault = check_relation(relation);
  auto key = std::make_pair(relation.endpoint_id, relation.dependency_id);
  out.node = make_node<RelationMap>(std::move(key), std::move(relation));
  return out;
}

bool ModelBuilder::absorb(PreparedRelation& first, PreparedRelation& repeat) {
  if (first.fault || repeat.fault) return false;
  first.truncated |= repeat.truncated;
  first.truncated |= merge_relation(first.node.mapped(), repeat.node.mapped());
  return true;
}

void ModelBuilder::add_relation(Relation relation) {
  PreparedRelation prepared = prepare(std::move(relation));
  add_relation(prepared);
}

void ModelBuilder::add_relation(PreparedRelation& prepared) {
  if (prepared.node.empty()) return;
  Relation& relation = prepared.node.mapped();
  if (dropped_endpoints_.count(relation.endpoint_id) != 0 ||
      dropped_dependencies_.count(relation.dependency_id) != 0)
    return;
  if (prepared.fault) {
    std::optional<SourceLocation> source;
    if (!relation.evidence.empty()) source = relation.evidence.front().source;
    note_dropped("relation to", relation.dependency_id, *prepared.fault,
                 std::move(source));
    return;
  }

  bool truncated = prepared.truncated;
  const RelationMap::key_type& key = prepared.node.key();
  const auto held_it = relation_place(key);
  if (held_it != relations_.end() && held_it->first == key) {
    truncated |= merge_relation(held_it->second, relation);
    if (truncated) note_budget_truncation("relation evidence", kMaxNestedItems);
    return;
  }
  if (relations_.size() >= kMaxRelations) {
    note_budget_truncation("relations", kMaxRelations);
    return;
  }
  const bool first_of_endpoint =
      relations_endpoint_ && held_it == endpoint_relations_;
  const auto placed = relations_.insert(held_it, std::move(prepared.node));
  if (first_of_endpoint) endpoint_relations_ = placed;
  if (truncated) note_budget_truncation("relation evidence", kMaxNestedItems);
}

ModelBuilder::RelationMap::iterator ModelBuilder::relation_place(
    const RelationMap::key_type& key) {
  // Past this many of the endpoint's relations a search is cheaper.
  constexpr size_t kWalk = 64;
  const std::string& endpoint = key.first;
  if (!relations_endpoint_ || *relations_endpoint_ != endpoint) {
    relations_endpoint_.reset();
    const auto first =
        relations_.lower_bound(std::make_pair(endpoint, std::string()));
    if (first == relations_.end()) return relations_.lower_bound(key);
    relations_endpoint_ = endpoint;
    endpoint_relations_ = first;
  }
  // The first held relation not before `key`, as lower_bound finds it:
  // the endpoint's relations are together, in dependency order.
  auto it = endpoint_relations_;
  for (size_t steps = 0;
       it != relations_.end() && it->first.first == endpoint &&
       it->first.second < key.second;
       ++it) {
    if (++steps > kWalk) return relations_.lower_bound(key);
  }
  return it;
}

bool ModelBuilder::takes_relations_of(const std::string& endpoint_id) const {
  if (relations_.size() < kMaxRelations) return true;
  auto it = relations_.lower_bound(std::make_pair(endpoint_id, std::string()));
  return it != relations_.end() && it->first.first == endpoint_id;
}

bool ModelBuilder::dependency_dropped(const std::string& id) const {
  return dropped_dependencies_.count(id) != 0;
}

ApiMap ModelBuilder::finish() && {
  ApiMap map;
  map.schema_version = 1;

  // Endpoints in id order, then stably by path, method rank and method. The
  // order is found on keys taken once per endpoint: an endpoint is costly
  // to move, and a method's rank costly to find.
  struct Place {
    std::string_view path;
    std::string_view method;
    uint8_t rank;
    Endpoint* endpoint;
  };
  std::vector<Place> order;
  order.reserve(endpoints_.size());
  for (auto& [id, endpoint] : endpoints_) {
    order.push_back(Place{endpoint.path, endpoint.method,
                          method_rank(endpoint.method), &endpoint});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Place& a, const Place& b) {
                     if (int c = a.path.compare(b.path); c != 0) return c < 0;
                     if (a.rank != b.rank) return a.rank < b.rank;
                     return a.method < b.method;
                   });
  reserve_present(map.endpoints, order.size());
  for (const Place& place : order) {
    Endpoint* endpoint = place.endpoint;
    sort_list(endpoint->tags);
    sort_list(endpoint->sources);
    if (endpoint->contract) endpoint->contract->normalize();
    map.endpoints.push_back(std::move(*endpoint));
  }

  // Schemas reachable from the contracts; ids that name no held schema lead
  // nowhere. The ids are viewed where they are held, not copied: nothing
  // moves until the walk is done, and found through the hashed index. A
  // schema is expanded once, when it first joins `reachable`.
  std::unordered_set<const Schema*> reachable;
  reachable.reserve(schemas_.size());
  std::vector<std::string_view> work;
  for (const Endpoint& endpoint : map.endpoints) {
    if (!endpoint.contract) continue;
    const Contract& contract = *endpoint.contract;
    for (const Parameter& p : contract.request.parameters)
      work.push_back(p.schema_id);
    for (const Content& c : contract.request.bodies)
      work.push_back(c.schema_id);
    for (const Response& r : contract.responses) {
      for (const Content& c : r.contents) work.push_back(c.schema_id);
    }
  }
  while (!work.empty()) {
    const std::string_view id = work.back();
    work.pop_back();
    auto schema_at = schema_at_.find(id);
    if (schema_at == schema_at_.end()) continue;
    const Schema& schema = *schema_at->second;
    if (!reachable.insert(&schema).second) continue;
    for (const SchemaProperty& p : schema.properties)
      work.push_back(p.schema_id);
    if (schema.items) work.push_back(*schema.items);
    for (const std::string& v : schema.variants) work.push_back(v);
  }
  // In id order.
  std::vector<SchemaMap::node_type*> kept;
  kept.reserve(reachable.size());
  for (SchemaMap::node_type& node : schemas_) {
    if (reachable.count(&node.mapped()) != 0) kept.push_back(&node);
  }
  std::sort(kept.begin(), kept.end(),
            [](const SchemaMap::node_type* a, const SchemaMap::node_type* b) {
              return a->key() < b->key();
            });
  reserve_present(map.schemas, kept.size());
  for (SchemaMap::node_type* node : kept) {
    Schema& schema = node->mapped();
    normalize_list(schema.properties);
    normalize_list(schema.variants);
    normalize_list(schema.enum_values);
    normalize_list(schema.evidence);
    map.schemas.push_back(std::move(schema));
  }

  map.project.name = std::move(project_name_);  // the root stays "."
  map.project.frameworks.assign(frameworks_.begin(), frameworks_.end());

  reserve_present(map.dependencies, dependencies_.size());
  for (auto& [id, dependency] : dependencies_) {
    sort_list(dependency.packages);
    map.dependencies.push_back(std::move(dependency));
  }
  reserve_present(map.relations, relations_.size());
  for (auto& [key, relation] : relations_) {
    sort_list(relation.evidence);
    map.relations.push_back(std::move(relation));
  }
  map.diagnostics.reserve(diagnostics_.size());
  while (!diagnostics_.empty()) {
    map.diagnostics.push_back(
        std::move(diagnostics_.extract(diagnostics_.begin()).value()));
  }
  // Every record fits its budgets; together they may still not fit the
  // document's.
  fit_output_budget(map, MAX_SERIALIZED_MAP_BYTES);
  return map;
}

}  // namespace railvane
