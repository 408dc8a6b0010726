#include "renderer/page_budget.h"

#include <string>

#include <gtest/gtest.h>

#include "map_fixtures.h"
#include "renderer/render.h"

namespace railvane {
namespace {

using testing::make_dependency;
using testing::make_endpoint;
using testing::make_relation;

std::string ep_id(size_t i) {
  std::string n = std::to_string(i);
  return "ep-" + std::string(5 - n.size(), '0') + n;
}

// `endpoints` stations in one district; dependency k serves the first k + 1
// stations, so later dependencies rank first as lines.
ApiMap wide_map(size_t endpoints, size_t dependencies) {
  ApiMap map;
  map.project.name = "wide";
  for (size_t i = 0; i < endpoints; ++i) {
    map.endpoints.push_back(
        make_endpoint(ep_id(i), "GET", "/things/" + ep_id(i), "THINGS"));
  }
  for (size_t k = 0; k < dependencies; ++k) {
    const std::string id = "dep-" + ep_id(k);
    map.dependencies.push_back(make_dependency(id, "store" + std::to_string(k),
                                               DependencyKind::Service));
  }
  for (size_t i = 0; i < endpoints; ++i) {
    for (size_t k = i; k < dependencies && k < i + 3; ++k) {
      map.relations.push_back(make_relation(ep_id(i), "dep-" + ep_id(k)));
    }
  }
  return map;
}

TEST(PageBudget, MapWithinBudgetIsNotCut) {
  const ApiMap map = wide_map(20, 5);
  EXPECT_FALSE(cut_to_page_budget(map, {20, 5}));
  EXPECT_FALSE(page_budget_warning(map, {20, 5}));
}

TEST(PageBudget, CutKeepsFirstStationsAndBestLines) {
  const ApiMap map = wide_map(30, 12);
  const auto cut = cut_to_page_budget(map, {10, 4});
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->map.endpoints.size(), 10u);
  EXPECT_EQ(cut->map.endpoints.front().id, "ep-00000");
  EXPECT_EQ(cut->map.endpoints.back().id, "ep-00009");
  EXPECT_EQ(cut->hidden_stations, 20u);
  EXPECT_EQ(cut->hidden_lines, 8u);
  // Among the first ten stations dependencies 2 to 9 serve three each; the
  // ranking then goes by name: store2 < store3 < store4 < store5.
  ASSERT_EQ(cut->map.dependencies.size(), 4u);
  EXPECT_EQ(cut->map.dependencies[0].name, "store2");
  EXPECT_EQ(cut->map.dependencies[3].name, "store5");
  // Relations join kept stations to kept lines only.
  for (const Relation& relation : cut->map.relations) {
    EXPECT_LT(relation.endpoint_id, "ep-00010");
    EXPECT_GE(relation.dependency_id, "dep-ep-00002");
    EXPECT_LE(relation.dependency_id, "dep-ep-00005");
  }
  EXPECT_EQ(cut->map.relations.size(), 12u);
  EXPECT_EQ(cut->map.project.name, "wide");

  const auto warning = page_budget_warning(map, {10, 4});
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->code, "page-budget-truncated");
  EXPECT_EQ(warning->severity, Severity::Warning);
  EXPECT_EQ(warning->message,
            "the page shows 10 of 30 stations and 4 of 12 lines; the JSON map "
            "has them all");
}

TEST(PageBudget, PinnedLinesComeFirst) {
  ApiMap map = wide_map(5, 200);
  map.dependencies[150].pinned = true;
  const auto cut = cut_to_page_budget(map, {5, 2});
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->map.dependencies.size(), 2u);
  EXPECT_EQ(cut->map.dependencies[1].name, "store150");
  EXPECT_EQ(cut->hidden_stations, 0u);
}

Schema make_schema(std::string id, std::vector<std::string> properties,
                   std::optional<std::string> items = std::nullopt) {
  Schema schema;
  schema.id = std::move(id);
  for (std::string& p : properties) {
    schema.properties.push_back(SchemaProperty{p, p, false});
  }
  schema.items = std::move(items);
  return schema;
}

TEST(PageBudget, KeepsOnlyTheSchemasKeptContractsReach) {
  ApiMap map = wide_map(4, 1);
  // ep 0 returns "a", which has "b" as a property, whose items are "c"
  // (a cycle back to "a" ends the walk); ep 3, cut away, reaches "d".
  map.schemas = {make_schema("a", {"b"}), make_schema("b", {}, "c"),
                 make_schema("c", {"a", "missing"}), make_schema("d", {}),
                 make_schema("e", {})};
  Contract contract;
  contract.responses.push_back(Response{});
  contract.responses[0].contents.push_back(Content{});
  contract.responses[0].contents[0].schema_id = "a";
  map.endpoints[0].contract = contract;
  contract.responses[0].contents[0].schema_id = "d";
  map.endpoints[3].contract = contract;
  const auto cut = cut_to_page_budget(map, {3, 1});
  ASSERT_TRUE(cut);
  std::vector<std::string> ids;
  for (const Schema& schema : cut->map.schemas) ids.push_back(schema.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PageBudget, PageOfACutMapCarriesTheNotice) {
  const ApiMap map = wide_map(kPageStationBudget + 5, 3);
  const auto page = render_html(map, RenderOptions{});
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("Page budget: the page shows 2000 of 2005 stations "
                       "and 3 of 3 lines; the JSON map has them all.</div>"),
            std::string::npos);
  EXPECT_EQ(page->find(ep_id(kPageStationBudget)), std::string::npos);
  EXPECT_NE(page->find(ep_id(kPageStationBudget - 1)), std::string::npos);
  // The page of a map within the budget has no notice; the SVG artifact
  // of the cut map still draws every station.
  EXPECT_EQ(render_html(wide_map(3, 3), {})->find("page-budget-notice"),
            std::string::npos);
  EXPECT_NE(render_svg(map, {})->find(ep_id(kPageStationBudget + 4)),
            std::string::npos);
  // The endpoint budget still fails before anything is cut.
  EXPECT_EQ(
      render_html(wide_map(kMaxRenderedEndpoints + 1, 1), {}).error().kind,
      RenderError::Kind::MapDimensions);
}

}  // namespace
}  // namespace railvane
