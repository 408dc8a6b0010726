/*
 * Cuts a map that is too large for the HTML page down to one that can be rendered like any other,
 * and words the message about it. Endpoints are cut first, because the schemas, the relations and
 * the ranking of lines are all judged against the endpoints that remain. The ranking is borrowed
 * from compute_layout, and its dependency indices are then used to filter the dependencies and
 * once more the relations.
 */
#include "renderer/page_budget.h"

#include <map>
#include <set>
#include <string_view>

#include "renderer/layout.h"
#include "renderer/render.h"

namespace railvane {

namespace {

// The schemas that the contracts of `endpoints` reach, in the map's order:
// a page without an endpoint has no use for its schemas.
std::vector<Schema> reachable_schemas(const std::vector<Schema>& schemas,
                                      const std::vector<Endpoint>& endpoints) {
  // Ids are views into the arguments. When an id occurs twice, the first schema is the one found.
  std::map<std::string_view, size_t> by_id;
  for (size_t i = 0; i < schemas.size(); ++i) by_id.emplace(schemas[i].id, i);
  std::vector<bool> reached(schemas.size(), false);
  std::vector<std::string_view> work;
  for (const Endpoint& endpoint : endpoints) {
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
  // Schemas may refer to themselves or to each other; the `reached` mark makes each one expand
  // once, so the walk ends. Ids without a schema are passed over.
  while (!work.empty()) {
    const auto found = by_id.find(work.back());
    work.pop_back();
    if (found == by_id.end() || reached[found->second]) continue;
    reached[found->second] = true;
    const Schema& schema = schemas[found->second];
    for (const SchemaProperty& p : schema.properties)
      work.push_back(p.schema_id);
    if (schema.items) work.push_back(*schema.items);
    for (const std::string& v : schema.variants) work.push_back(v);
  }
  std::vector<Schema> kept;
  // Going by index, not by the order of the walk, is what keeps the map's order.
  for (size_t i = 0; i < schemas.size(); ++i) {
    if (reached[i]) kept.push_back(schemas[i]);
  }
  return kept;
}

}  // namespace

std::optional<PageCut> cut_to_page_budget(const ApiMap& map,
                                          PageBudget budget) {
  // A map over the renderer's own budget is refused whole by the layout.
  if (map.endpoints.size() > kMaxRenderedEndpoints) return std::nullopt;
  // Both counts must fit; one excess is enough for a cut, and the other part then stays within its
  // budget untouched.
  if (map.endpoints.size() <= budget.stations &&
      map.dependencies.size() <= budget.lines) {
    return std::nullopt;
  }
  PageCut cut;
  cut.map.schema_version = map.schema_version;
  cut.map.project = map.project;
  cut.map.diagnostics = map.diagnostics;

  // With 2500 endpoints and a budget of 2000, the first 2000 stay and 500 are hidden.
  const size_t stations = std::min(map.endpoints.size(), budget.stations);
  cut.map.endpoints.assign(map.endpoints.begin(),
                           map.endpoints.begin() + stations);
  cut.hidden_stations = map.endpoints.size() - stations;
  cut.map.schemas = reachable_schemas(map.schemas, cut.map.endpoints);
  std::set<std::string_view> kept_endpoints;
  for (const Endpoint& endpoint : cut.map.endpoints) {
    kept_endpoints.insert(endpoint.id);
  }
  for (const Relation& relation : map.relations) {
    if (kept_endpoints.contains(relation.endpoint_id)) {
      cut.map.relations.push_back(relation);
    }
  }
  // The whole list goes in for now, so that the indices in the layout are also indices into
  // `map.dependencies`.
  cut.map.dependencies = map.dependencies;

  // The page's layout ranks the lines; the same ranking over the kept
  // stations picks the lines worth drawing.
  auto ranked = compute_layout(cut.map, budget.lines, 0, true);
  // The layout fails only on too many endpoints, which was ruled out at the top. Order does not
  // matter in this set; it answers only whether an index was kept.
  std::set<size_t> kept_lines;
  if (ranked) {
    for (const LineLayout& line : ranked->lines) {
      kept_lines.insert(line.dependency_index);
    }
  }
  std::vector<Dependency> dependencies;
  std::set<std::string_view> kept_dependencies;
  // Walks the map's order rather than the rank order, so the cut map lists its dependencies as the
  // full one does.
  for (size_t i = 0; i < map.dependencies.size(); ++i) {
    if (!kept_lines.contains(i)) continue;
    dependencies.push_back(map.dependencies[i]);
  }
  cut.hidden_lines = map.dependencies.size() - dependencies.size();
  cut.map.dependencies = std::move(dependencies);
  for (const Dependency& dependency : cut.map.dependencies) {
    kept_dependencies.insert(dependency.id);
  }
  // Relations were already limited to kept endpoints; after this pass both ends of each one are in
  // the cut map.
  std::erase_if(cut.map.relations, [&](const Relation& relation) {
    return !kept_dependencies.contains(relation.dependency_id);
  });
  return cut;
}

// `full` must be the map that `cut` was made from, as the totals come from it: "2000 of 2500
// stations and 120 of 150 lines".
std::string page_budget_message(const ApiMap& full, const PageCut& cut) {
  return "the page shows " + std::to_string(cut.map.endpoints.size()) + " of " +
         std::to_string(full.endpoints.size()) + " stations and " +
         std::to_string(cut.map.dependencies.size()) + " of " +
         std::to_string(full.dependencies.size()) +
         " lines; the JSON map has them all";
}

std::string page_budget_notice(const ApiMap& full, const PageCut& cut) {
  return "Page budget: " + page_budget_message(full, cut) + ".";
}

// Makes the whole cut just to count what it keeps. A map too large for the layout gives no warning
// here either, since it is not cut.
std::optional<Diagnostic> page_budget_warning(const ApiMap& map,
                                              PageBudget budget) {
  auto cut = cut_to_page_budget(map, budget);
  if (!cut) return std::nullopt;
  return Diagnostic{"page-budget-truncated", Severity::Warning,
                    page_budget_message(map, *cut), std::nullopt};
}

}  // namespace railvane
