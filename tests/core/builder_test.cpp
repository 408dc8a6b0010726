/*
 * Feeds records to a ModelBuilder and checks the ApiMap that finish() returns: how records with
 * one id merge, how lists are ordered, which schemas stay, how broken UTF-8 is mended, and where
 * the item and output budgets cut and warn. Small factories derive a record's id from its key, so
 * two calls with one key give records that merge. A schema stays in the map only while an endpoint
 * reaches it, so schema tests add such an endpoint before finishing. finish() runs on a moved
 * builder and spends it, so comparisons build two builders side by side.
 */
#include "core/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/path.h"
#include "core/validate.h"

namespace railvane {
namespace {

// The text must match the builder's warning to the letter: truncation_message("schemas", 50000)
// gives "Truncated schemas at the supported 50000-item model budget". Cuts made for the output
// size are worded differently, so the test at the end builds its own text.
std::string truncation_message(const std::string& label, size_t limit) {
  return "Truncated " + label + " at the supported " + std::to_string(limit) +
         "-item model budget";
}

// The messages of every "model-budget-truncated" warning, in map order.
std::vector<std::string> truncations(const ApiMap& map) {
  std::vector<std::string> out;
  for (const Diagnostic& d : map.diagnostics) {
    if (d.code != "model-budget-truncated") continue;
    // Checked here so that each test that reads the warnings also checks their form: a budget
    // belongs to the map as a whole, so the warning points at no source line.
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_FALSE(d.source.has_value());
    out.push_back(d.message);
  }
  return out;
}

std::string num(size_t i) {
  // Zero-padded so that byte order is numeric order.
  std::string s = std::to_string(i);
  // Six digits: num(42) is "000042". `i` must stay below 1000000, or the unsigned subtraction
  // wraps; the largest index used here is 100001, from the relation budget test.
  return std::string(6 - s.size(), '0') + s;
}

// A minimal endpoint whose id comes from method and path alone, so a second one with the same pair
// merges into the first whatever its other fields say.
Endpoint endpoint(const std::string& method, const std::string& path,
                  const std::string& framework = "express") {
  Endpoint e;
  // The id is made from the method as given while the field holds the normalized one. The
  // relabelling test relies on "get" and "GET" leading to the same id.
  e.id = endpoint_id(method, path);
  e.method = normalize_method(method);
  e.path = path;
  e.display_path = path;
  e.district = district_key(path);
  e.framework = framework;
  return e;
}

// References must use schema_id(key), not the bare key, to reach this schema. Confidence stays at
// its default, which the shared schema cases expect to be Inferred.
Schema schema(const std::string& key, SchemaKind kind = SchemaKind::Object) {
  Schema s;
  s.id = schema_id(key);
  s.kind = kind;
  return s;
}

// The id is fixed from the Datastore kind and the name at this point. Changing `name` or `kind`
// afterwards leaves it alone, which is how a test makes two differing records of one dependency.
Dependency dependency(const std::string& name) {
  return Dependency{dependency_id(DependencyKind::Datastore, name),
                    name,
                    DependencyKind::Datastore,
                    false,
                    {}};
}

// One path parameter named "id". Since name and location stay the same, two such contracts meet on
// the same entry when merged, and differ just in confidence, schema and the required flag.
// `schema` goes in as a schema id and is not hashed or looked up here.
Contract contract_with_param(Confidence confidence, const std::string& schema,
                             bool required) {
  Contract c;
  c.confidence = confidence;
  c.request.parameters.push_back(
      {"id", ParameterLocation::Path, required, schema});
  return c;
}

// The project root "." and schema version 1 must be there without any call that sets them, and an
// empty model must bring no warning.
TEST(BuilderTest, EmptyBuilderFinishes) {
  ApiMap map = ModelBuilder("shop").finish();
  EXPECT_EQ(map.schema_version, 1u);
  EXPECT_EQ(map.project.name, "shop");
  EXPECT_EQ(map.project.root, ".");
  EXPECT_TRUE(map.project.frameworks.empty());
  EXPECT_TRUE(map.endpoints.empty());
  EXPECT_TRUE(map.schemas.empty());
  EXPECT_TRUE(map.dependencies.empty());
  EXPECT_TRUE(map.relations.empty());
  EXPECT_TRUE(map.diagnostics.empty());
}

// A schema that reaches every schema under test, so none is dropped.
void add_reaching_endpoint(ModelBuilder& b,
                           const std::vector<std::string>& ids) {
  // Each id serves both as the name of a query parameter and as the schema it refers to. The
  // endpoint may be added before or after the schemas, since what is reachable is settled when the
  // map is finished; the shared schema test adds it first.
  Endpoint e = endpoint("GET", "/r");
  e.contract.emplace();
  for (const std::string& id : ids) {
    e.contract->request.parameters.push_back(
        {id, ParameterLocation::Query, false, id});
  }
  b.add_endpoint(std::move(e));
}

// Three schemas share one id. The first has an unknown kind, so the second fills in its kind,
// format, items and constraints as a block; by the time the third arrives the kind is known, and
// its Array, "Other" and "ignored" must leave no trace.
TEST(BuilderSchemaTest, UnknownKindIsCompletedOnce) {
  ModelBuilder b("p");
  Schema first = schema("k", SchemaKind::Unknown);
  first.format = "old";
  first.items = "x";
  Schema second = schema("k", SchemaKind::Object);
  second.name = "User";
  second.format = "uuid";
  // Zero on purpose: a minimum length of 0 is a value, and must not be taken for an absent one
  // when the constraints are carried over.
  second.constraints.min_length = 0;
  second.nullable = true;
  Schema third = schema("k", SchemaKind::Array);
  third.name = "Other";
  third.format = "ignored";
  b.add_schema(first);
  b.add_schema(second);
  b.add_schema(third);
  add_reaching_endpoint(b, {schema_id("k")});
  ApiMap map = std::move(b).finish();
  ASSERT_EQ(map.schemas.size(), 1u);
  const Schema& s = map.schemas[0];
  EXPECT_EQ(s.kind, SchemaKind::Object);
  EXPECT_EQ(s.name, "User");
  EXPECT_EQ(s.format, "uuid");
  EXPECT_FALSE(s.items.has_value());  // replaced whole, absent included
  EXPECT_EQ(s.constraints.min_length, 0u);
  EXPECT_TRUE(s.nullable);
}

// The second schema disagrees on the kind and is less sure, so String and Exact must stay. Its
// lists still count: properties {b} and {a, b} unite to a, b in order, and variants v2, v1, v2
// become v1, v2.
TEST(BuilderSchemaTest, KnownKindStaysListsUniteConfidenceOnlyRises) {
  ModelBuilder b("p");
  Schema first = schema("k", SchemaKind::String);
  first.confidence = Confidence::Exact;
  first.properties = {{"b", "s", false}};
  first.enum_values = {{LiteralKind::String, "x"}};
  Schema second = schema("k", SchemaKind::Object);
  second.confidence = Confidence::Inferred;
  second.properties = {{"a", "s", true}, {"b", "s", false}};
  second.variants = {"v2", "v1", "v2"};
  b.add_schema(first);
  b.add_schema(second);
  add_reaching_endpoint(b, {schema_id("k")});
  ApiMap map = std::move(b).finish();
  ASSERT_EQ(map.schemas.size(), 1u);
  const Schema& s = map.schemas[0];
  EXPECT_EQ(s.kind, SchemaKind::String);
  EXPECT_EQ(s.confidence, Confidence::Exact);
  ASSERT_EQ(s.properties.size(), 2u);
  EXPECT_EQ(s.properties[0].name, "a");
  EXPECT_EQ(s.variants, (std::vector<std::string>{"v1", "v2"}));
  EXPECT_EQ(s.enum_values.size(), 1u);

  // The opposite direction: an Inferred schema followed by an Exact one ends Exact, so the higher
  // confidence wins in either order.
  ModelBuilder raise("p");
  raise.add_schema(schema("k", SchemaKind::String));
  Schema exact = schema("k", SchemaKind::String);
  exact.confidence = Confidence::Exact;
  raise.add_schema(exact);
  add_reaching_endpoint(raise, {schema_id("k")});
  EXPECT_EQ(std::move(raise).finish().schemas[0].confidence, Confidence::Exact);
}

// A schema many routes share gains an item or two a route; those are put
// in place one by one, or after the rest when they sort after all of it
// (routes come in the order of their files). The lists must be those one
// merge of everything gives, cut to the budget alike, whatever the order.
TEST(BuilderSchemaTest, ListsGrownAnItemAtATimeEqualOneMerge) {
  // 1100 distinct items pass the budget of 1000 by 100. The shuffled order also repeats the first
  // 300, giving 1400 arrivals, so duplicates are met both before and after the list is full. The
  // fixed seed makes a failure repeatable.
  std::vector<std::string> items;
  for (size_t i = 0; i < 1100; ++i) items.push_back(num(i));
  std::vector<std::string> shuffled = items;
  shuffled.insert(shuffled.end(), items.begin(), items.begin() + 300);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<std::string> ascending = items;
  std::sort(ascending.begin(), ascending.end());

  for (const std::vector<std::string>* order : {&shuffled, &ascending}) {
    const std::vector<std::string>& arrivals = *order;
    SCOPED_TRACE(order == &shuffled ? "shuffled" : "ascending");
    ModelBuilder once("p");
    Schema all = schema("k", SchemaKind::Object);
    // The reference: a single schema carrying all arrivals, duplicates included, which the builder
    // has to sort, unite and cut in one go.
    for (const std::string& item : arrivals) {
      all.evidence.push_back(Evidence::make(EvidenceKind::Call, item));
      all.properties.push_back({item, "s", false});
    }
    once.add_schema(all);
    ModelBuilder by_one("p");
    for (size_t i = 0; i < arrivals.size(); ++i) {
      Schema s = schema("k", SchemaKind::Object);
      s.evidence = {Evidence::make(EvidenceKind::Call, arrivals[i])};
      // Now and then two at once, in order.
      if (i % 5 == 0 && i + 1 < arrivals.size()) {
        // The second item comes again on its own in the next round, so this also adds an item that
        // is already held. With i = 5, arrivals 5 and 6 go in together, then 6 once more.
        s.evidence.push_back(
            Evidence::make(EvidenceKind::Call, arrivals[i + 1]));
        std::sort(s.evidence.begin(), s.evidence.end());
      }
      s.properties = {{arrivals[i], "s", false}};
      by_one.add_schema(s);
    }
    for (ModelBuilder* b : {&once, &by_one})
      add_reaching_endpoint(*b, {schema_id("k")});
    const ApiMap expected = std::move(once).finish();
    const ApiMap got = std::move(by_one).finish();
    ASSERT_EQ(got.schemas.size(), 1u);
    EXPECT_EQ(got.schemas[0].evidence.size(), ModelBuilder::kMaxNestedItems);
    // Both ways must keep the same 1000 items. In the shuffled order a small item can arrive once
    // the list is full, and must then push out a larger one instead of being turned away.
    EXPECT_EQ(got.schemas[0].evidence, expected.schemas[0].evidence);
    EXPECT_EQ(got.schemas[0].properties, expected.schemas[0].properties);
    // The list overflows again and again when it grows step by step, yet the warnings must be
    // those of the single merge.
    EXPECT_EQ(truncations(got), truncations(expected));
  }
}

TEST(BuilderSchemaTest, OnlyReachableSchemasRemain) {
  ModelBuilder b("p");
  // The chain uses each kind of link between schemas: root to child by a property, child to item
  // by `items`, item to variant by a union variant. The way back from item to root must not make
  // the walk run forever.
  Schema root = schema("root");
  root.properties = {{"child", schema_id("child"), true}};
  Schema child = schema("child", SchemaKind::Array);
  child.items = schema_id("item");
  Schema item = schema("item", SchemaKind::Union);
  item.variants = {schema_id("variant"), schema_id("root")};  // a cycle
  // The orphan refers to another schema, but no endpoint leads to either, so being referred to by
  // a schema is not enough to stay.
  Schema orphan = schema("orphan");
  orphan.properties = {{"x", schema_id("orphan-child"), true}};
  for (const Schema& s :
       {root, child, item, schema("variant"), orphan, schema("orphan-child"),
        schema("body"), schema("resp")}) {
    b.add_schema(s);
  }
  Endpoint e = endpoint("POST", "/a");
  e.contract.emplace();
  // Parameters, bodies and response contents are the three places in a contract where the walk
  // starts. "missing" names a schema that was never added, which must be passed over without a
  // diagnostic.
  e.contract->request.parameters = {
      {"p", ParameterLocation::Query, false, schema_id("root")},
      {"q", ParameterLocation::Query, false, schema_id("missing")}};
  e.contract->request.bodies = {{"application/json", schema_id("body"), true}};
  e.contract->responses = {
      {"200", {{"application/json", schema_id("resp"), false}}}};
  b.add_endpoint(e);
  ApiMap map = std::move(b).finish();
  std::vector<std::string> ids;
  for (const Schema& s : map.schemas) ids.push_back(s.id);
  std::vector<std::string> expected;
  for (const char* key : {"root", "child", "item", "variant", "body", "resp"}) {
    expected.push_back(schema_id(key));
  }
  // The map lists schemas by id, and the order of ids need not be that of the keys, so the
  // expected list is sorted too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(map.diagnostics.empty());
}

// A route found in code and one from an OpenAPI document share an id. The code's framework and
// display path win and the merged endpoint is no longer `spec_only`, while the document still adds
// its operation id and tags. Both orders of arrival must end the same.
TEST(BuilderEndpointTest, CodeRouteRelabelsDocumentEndpointInEitherOrder) {
  Endpoint doc = endpoint("GET", "/pets/{id}", "openapi");
  doc.display_path = "/pets/{id} (doc)";
  doc.spec_only = true;
  doc.operation_id = "getPet";
  doc.tags = {"pets", "animals"};
  Endpoint code = endpoint("get", "/pets/{id}", "express");
  code.display_path = "/pets/:id";
  code.sources = {{"src/app.js", 4, 1}};

  for (bool doc_first : {true, false}) {
    SCOPED_TRACE(doc_first ? "document first" : "code first");
    ModelBuilder b("p");
    b.add_endpoint(doc_first ? doc : code);
    b.add_endpoint(doc_first ? code : doc);
    ApiMap map = std::move(b).finish();
    ASSERT_EQ(map.endpoints.size(), 1u);
    const Endpoint& e = map.endpoints[0];
    EXPECT_EQ(e.framework, "express");
    EXPECT_EQ(e.display_path, "/pets/:id");
    EXPECT_FALSE(e.spec_only);
    EXPECT_EQ(e.operation_id, "getPet");
    EXPECT_EQ(e.tags, (std::vector<std::string>{"animals", "pets"}));
    EXPECT_EQ(e.sources.size(), 1u);
  }

  // Two document endpoints: neither outranks the other, so the first one's operation id and
  // display path stay, and the result is still `spec_only`.
  ModelBuilder both_docs("p");
  both_docs.add_endpoint(doc);
  Endpoint doc2 = doc;
  doc2.operation_id = "other";
  doc2.display_path = "other";
  both_docs.add_endpoint(doc2);
  ApiMap map = std::move(both_docs).finish();
  EXPECT_TRUE(map.endpoints[0].spec_only);
  EXPECT_EQ(map.endpoints[0].operation_id, "getPet");
  EXPECT_EQ(map.endpoints[0].display_path, "/pets/{id} (doc)");
}

// An incoming Exact contract overwrites the entries it matches, even when the held one is Exact
// too; an Inferred one leaves them alone. Entries without a match are added in either case. So
// Exact "old" meeting Inferred "new" keeps "old" and not required, but still gains the query
// parameter, the text/plain body and the 404 response.
TEST(BuilderEndpointTest, ContractMergeRaisesInferredNeverLowersExact) {
  struct Case {
    // `held` and `incoming` are the confidences of the two contracts in the order they are added;
    // the remaining fields describe the merged one.
    Confidence held;
    Confidence incoming;
    Confidence confidence;
    const char* schema;  // of the matched parameter
    bool required;
  };
  const Case cases[] = {
      {Confidence::Inferred, Confidence::Exact, Confidence::Exact, "new", true},
      {Confidence::Exact, Confidence::Inferred, Confidence::Exact, "old",
       false},
      {Confidence::Inferred, Confidence::Inferred, Confidence::Inferred, "old",
       false},
      {Confidence::Exact, Confidence::Exact, Confidence::Exact, "new", true},
  };
  for (const Case& c : cases) {
    ModelBuilder b("p");
    Endpoint held = endpoint("GET", "/u/{id}");
    held.contract = contract_with_param(c.held, "old", false);
    held.contract->request.bodies = {{"application/json", "old", false}};
    held.contract->responses = {{"200", {{"application/json", "old", false}}}};
    Endpoint incoming = endpoint("GET", "/u/{id}");
    incoming.contract = contract_with_param(c.incoming, "new", true);
    incoming.contract->request.parameters.push_back(
        {"id", ParameterLocation::Query, false,
         "q"});  // other location: appended
    incoming.contract->request.bodies = {{"application/json", "new", true},
                                         {"text/plain", "t", false}};
    incoming.contract->responses = {
        {"200", {{"application/json", "new", true}}}, {"404", {}}};
    incoming.contract->evidence = {Evidence::make(EvidenceKind::Call, "z")};
    b.add_endpoint(held);
    b.add_endpoint(incoming);
    ApiMap map = std::move(b).finish();
    const Contract& m = *map.endpoints[0].contract;
    EXPECT_EQ(m.confidence, c.confidence);
    ASSERT_EQ(m.request.parameters.size(), 2u);
    // Path and query parameters are both named "id", so this also shows that the location is part
    // of what makes two parameters match.
    EXPECT_EQ(m.request.parameters[0].schema_id, c.schema);
    EXPECT_EQ(m.request.parameters[0].required, c.required);
    EXPECT_EQ(m.request.parameters[1].location, ParameterLocation::Query);
    ASSERT_EQ(m.request.bodies.size(), 2u);
    EXPECT_EQ(m.request.bodies[0].schema_id, c.schema);
    ASSERT_EQ(m.responses.size(), 2u);
    ASSERT_EQ(m.responses[0].contents.size(), 1u);
    // The rule for parameters holds one level down as well: within the matching "200" response,
    // contents are matched by media type.
    EXPECT_EQ(m.responses[0].contents[0].schema_id, c.schema);
    EXPECT_EQ(m.responses[1].status, "404");
    // Evidence is gathered whatever the confidences are; the held contract had none.
    EXPECT_EQ(m.evidence.size(), 1u);
  }
}

// Both requests and responses receive text/plain first and application/json second. Merged bodies
// come out sorted by media type, but contents added to a held response stay in order of arrival.
TEST(BuilderEndpointTest, AppendedResponseContentsKeepOrderBodiesAreSorted) {
  ModelBuilder b("p");
  Endpoint held = endpoint("POST", "/x");
  held.contract.emplace();
  held.contract->request.bodies = {{"text/plain", "s", false}};
  held.contract->responses = {{"200", {{"text/plain", "s", false}}}};
  Endpoint incoming = endpoint("POST", "/x");
  incoming.contract.emplace();
  incoming.contract->request.bodies = {{"application/json", "s", false}};
  incoming.contract->responses = {{"200", {{"application/json", "s", false}}}};
  b.add_endpoint(held);
  b.add_endpoint(incoming);
  // Without a held contract the incoming one is taken as it is.
  Endpoint bare = endpoint("GET", "/x");
  b.add_endpoint(bare);
  Endpoint later = endpoint("GET", "/x");
  later.contract = contract_with_param(Confidence::Inferred, "s", true);
  b.add_endpoint(later);
  ApiMap map = std::move(b).finish();
  ASSERT_EQ(map.endpoints.size(), 2u);
  // Both endpoints have the path /x, so GET comes before POST although it was added later.
  EXPECT_EQ(map.endpoints[0].method, "GET");
  EXPECT_EQ(map.endpoints[0].contract, later.contract);
  const Contract& c = *map.endpoints[1].contract;
  EXPECT_EQ(c.request.bodies[0].media_type, "application/json");
  EXPECT_EQ(c.request.bodies[1].media_type, "text/plain");
  EXPECT_EQ(c.responses[0].contents[0].media_type, "text/plain");
  EXPECT_EQ(c.responses[0].contents[1].media_type, "application/json");
}

// Paths compare by bytes, which puts "/A" before "/a". Within a path, GET, POST, DELETE and ANY
// follow their rank, and the methods without one, COPY and PROPFIND, come last in alphabetical
// order.
TEST(BuilderEndpointTest, FinishOrdersByPathThenMethodRankThenMethod) {
  ModelBuilder b("p");
  const std::pair<const char*, const char*> routes[] = {
      {"POST", "/a"}, {"GET", "/a"},  {"GET", "/A"},    {"PROPFIND", "/a"},
      {"ANY", "/a"},  {"COPY", "/a"}, {"DELETE", "/a"}, {"GET", "/"},
  };
  for (const auto& [method, path] : routes)
    b.add_endpoint(endpoint(method, path));
  ApiMap map = std::move(b).finish();
  std::vector<std::string> order;
  for (const Endpoint& e : map.endpoints)
    order.push_back(e.path + " " + e.method);
  EXPECT_EQ(order, (std::vector<std::string>{"/ GET", "/A GET", "/a GET",
                                             "/a POST", "/a DELETE", "/a ANY",
                                             "/a COPY", "/a PROPFIND"}));
}

TEST(BuilderTest, DependenciesRelationsFrameworks) {
  ModelBuilder b("p");
  Dependency pg = dependency("pg");
  pg.packages = {"pg", "pg-pool"};
  b.add_dependency(pg);
  // Same id as `pg`, with the other fields changed. The first name and kind must stay, `pinned`
  // must rise to true, and the packages must unite to a, pg, pg-pool.
  Dependency pg2 = dependency("pg");
  pg2.name = "renamed";
  pg2.kind = DependencyKind::External;
  pg2.pinned = true;
  pg2.packages = {"a", "pg"};
  b.add_dependency(pg2);
  b.add_dependency(pg);  // pinned is never lowered

  // A relation may name ends that are not held.
  b.add_relation({"ep-x", pg.id, Confidence::Exact, {}});
  // Less sure than the relation already held but with evidence: the confidence stays Exact and the
  // evidence is still added. The pair below goes from Inferred to Exact and must rise.
  b.add_relation({"ep-x",
                  pg.id,
                  Confidence::Inferred,
                  {Evidence::make(EvidenceKind::Call, "q")}});
  b.add_relation({"ep-a", "dep-z", Confidence::Inferred, {}});
  b.add_relation({"ep-a", "dep-z", Confidence::Exact, {}});

  for (const char* f : {"next", "express", "next"}) b.add_framework(f);
  ApiMap map = std::move(b).finish();

  ASSERT_EQ(map.dependencies.size(), 1u);
  EXPECT_EQ(map.dependencies[0].name, "pg");
  EXPECT_EQ(map.dependencies[0].kind, DependencyKind::Datastore);
  EXPECT_TRUE(map.dependencies[0].pinned);
  EXPECT_EQ(map.dependencies[0].packages,
            (std::vector<std::string>{"a", "pg", "pg-pool"}));
  ASSERT_EQ(map.relations.size(), 2u);
  // "ep-a" was added after "ep-x", so this shows the relations sorted by endpoint id.
  EXPECT_EQ(map.relations[0].endpoint_id, "ep-a");
  EXPECT_EQ(map.relations[0].confidence, Confidence::Exact);
  EXPECT_EQ(map.relations[1].confidence, Confidence::Exact);
  EXPECT_EQ(map.relations[1].evidence.size(), 1u);
  EXPECT_EQ(map.project.frameworks,
            (std::vector<std::string>{"express", "next"}));
  // Neither "ep-x", "ep-a" nor "dep-z" was ever added as a record, and that alone must not bring a
  // warning.
  EXPECT_TRUE(map.diagnostics.empty());
}

// A route hands its relations one after another, in no set order, may hand
// one twice, and an endpoint's relations may come in several runs (a
// duplicate route): every relation is held once, in key order, with the
// evidence of each time it was added.
TEST(BuilderTest, RelationsInRunsMergeAndSort) {
  ModelBuilder b("p");
  // The expected result, kept by simple means: the map's key order is the order the relations must
  // have, and the count is the number of times each was added.
  std::map<std::pair<std::string, std::string>, size_t> added;
  // `at` must differ from call to call, because equal evidence would be merged and the evidence
  // count would fall behind the number of adds.
  auto add = [&](const std::string& endpoint, int dep, const std::string& at) {
    const std::string id = "dep-" + num(static_cast<size_t>(dep));
    b.add_relation({endpoint,
                    id,
                    Confidence::Inferred,
                    {Evidence::make(EvidenceKind::Call, at)}});
    ++added[{endpoint, id}];
  };
  // Runs 0 and 3 go to "ep-9", the others to "ep-1", "ep-2", "ep-4" and "ep-5". So the endpoint
  // that is added first sorts last, and it is taken up again after others have come in between.
  for (int run = 0; run < 6; ++run) {
    // Runs 0 and 3 share an endpoint and half of its dependencies.
    const std::string endpoint = "ep-" + std::to_string(run % 3 == 0 ? 9 : run);
    // 37 and 90 have no common factor, so k * 37 % 90 visits each of 0 to 89 once, out of order.
    // Run 3 is shifted to 45 to 134 and overlaps run 0 in 45 to 89, which leaves "ep-9" with 135
    // dependencies.
    std::vector<int> deps;
    for (int k = 0; k < 90; ++k)
      deps.push_back((k * 37 + run * 11) % 90 + (run == 3 ? 45 : 0));
    for (size_t k = 0; k < deps.size(); ++k)
      add(endpoint, deps[k],
          "run " + std::to_string(run) + " " + std::to_string(k));
    // Again, the smallest first: each the first of the endpoint's when added.
    std::sort(deps.begin(), deps.end());
    // Ten repeats a run: positions 0, 9, up to 81 of the sorted list. Dependency 45 of "ep-9" is
    // then added four times, by runs 0 and 3 and by the repeats of each, and must end with four
    // pieces of evidence.
    for (size_t k = 0; k < deps.size(); k += 9)
      add(endpoint, deps[k],
          "again " + std::to_string(run) + " " + std::to_string(k));
  }
  ApiMap map = std::move(b).finish();
  // 135 relations for "ep-9" and 90 for each of the other four endpoints: 495 in all.
  ASSERT_EQ(map.relations.size(), added.size());
  size_t i = 0;
  for (const auto& [key, times] : added) {
    EXPECT_EQ(map.relations[i].endpoint_id, key.first);
    EXPECT_EQ(map.relations[i].dependency_id, key.second);
    EXPECT_EQ(map.relations[i].evidence.size(), times) << key.second;
    ++i;
  }
}

// Each text breaks UTF-8 in its own way: a byte that never occurs (ff, fe), a lead byte with
// nothing after it (c3), a continuation byte on its own (80), and a three-byte character missing
// its last byte (e2 82).
TEST(BuilderTest, IllFormedTextsAreMended) {
  ModelBuilder b("bad\xff");
  Endpoint e = endpoint("GET", "/caf\xc3");
  e.tags = {"t\x80"};
  b.add_endpoint(e);
  b.add_diagnostic({"code", Severity::Info, "cut \xe2\x82", std::nullopt});
  b.add_framework("x\xfe");
  ApiMap map = std::move(b).finish();
  // ef bf bd is U+FFFD, the replacement character. The two bytes of the cut character in the
  // diagnostic become one such mark, not two.
  EXPECT_EQ(map.project.name, "bad\xef\xbf\xbd");
  EXPECT_EQ(map.endpoints[0].path, "/caf\xef\xbf\xbd");
  EXPECT_EQ(map.endpoints[0].tags[0], "t\xef\xbf\xbd");
  EXPECT_EQ(map.diagnostics[0].message, "cut \xef\xbf\xbd");
  EXPECT_EQ(map.project.frameworks[0], "x\xef\xbf\xbd");
}

// Records prepared on another thread and then added give the map that the
// same records added as they are give; what the builder does not keep of a
// prepared record (a merged duplicate, a dropped or refused one) stays with
// the caller, and an added record is not added twice.
TEST(BuilderTest, PreparedRecordsAddAsPlainOnes) {
  Endpoint code = endpoint("GET", "/u/{id}");
  // A broken and repeated tag, so that mending, sorting and removing duplicates all have work to
  // do on the prepared path as well.
  code.tags = {"b", "a\xff", "a\xff"};
  code.contract = contract_with_param(Confidence::Inferred, "s", false);
  Endpoint again = code;
  again.tags = {"c"};
  again.contract = contract_with_param(Confidence::Exact, "s", true);
  // A path of 3001 characters is refused as a whole and leaves a warning, where an over-long list
  // would just be cut.
  Endpoint too_long = endpoint("GET", "/" + std::string(3000, 'x'));
  Schema s = schema("s");
  // The contracts above name their schema by the bare text "s", so the id is set to match;
  // otherwise the schema would be unreachable and dropped.
  s.id = "s";
  Schema s_again = s;
  s_again.name = "S";
  Dependency pg = dependency("pg");
  Relation to_pg{code.id, pg.id, Confidence::Inferred, {}};
  // Its endpoint was refused, so the relation must go too. That differs from a relation whose
  // endpoint was never given to the builder, which stays.
  Relation to_dropped{too_long.id, pg.id, Confidence::Exact, {}};
  Diagnostic note{"c\xfe", Severity::Info, std::string(5000, 'm'),
                  SourceLocation{"f.js", 1, 1}};

  ModelBuilder plain("p");
  plain.add_schema(s);
  plain.add_endpoint(code);
  plain.add_endpoint(too_long);
  plain.add_endpoint(again);
  plain.add_schema(s_again);
  plain.add_dependency(pg);
  plain.add_relation(to_pg);
  plain.add_relation(to_dropped);
  plain.add_diagnostic(note);
  plain.add_diagnostic(note);

  ModelBuilder::PreparedSchema ps, ps_again;
  ModelBuilder::PreparedEndpoint pe, pe_long, pe_again;
  ModelBuilder::PreparedDependency pd;
  ModelBuilder::PreparedRelation pr, pr_dropped;
  ModelBuilder::PreparedDiagnostic pn, pn_again;
  // prepare() needs no builder, so it can run on any thread. The join comes before the first use
  // of the results, so nothing is shared between running threads.
  std::thread([&] {
    ps = ModelBuilder::prepare(s);
    ps_again = ModelBuilder::prepare(s_again);
    pe = ModelBuilder::prepare(code);
    pe_long = ModelBuilder::prepare(too_long);
    pe_again = ModelBuilder::prepare(again);
    pd = ModelBuilder::prepare(pg);
    pr = ModelBuilder::prepare(to_pg);
    pr_dropped = ModelBuilder::prepare(to_dropped);
    pn = ModelBuilder::prepare(note);
    pn_again = ModelBuilder::prepare(note);
  }).join();
  // The refusal is already known when the record is prepared; the warning appears once the record
  // is added.
  EXPECT_TRUE(pe_long.fault.has_value());
  ModelBuilder prepared("p");
  // The same order as for the plain builder, since which record is held first decides how later
  // ones merge.
  prepared.add_schema(ps);
  prepared.add_endpoint(pe);
  prepared.add_endpoint(pe_long);
  prepared.add_endpoint(pe_again);
  prepared.add_schema(ps_again);
  prepared.add_dependency(pd);
  prepared.add_relation(pr);
  prepared.add_relation(pr_dropped);
  prepared.add_diagnostic(pn);
  prepared.add_diagnostic(pn_again);
  // Added once: a second add of the same prepared record changes nothing.
  prepared.add_endpoint(pe);
  prepared.add_diagnostic(pn);

  // An empty node means the builder took the record over. Those merged into a held record, refused
  // or dropped keep their node, so the caller still has to let go of them.
  EXPECT_TRUE(pe.node.empty());
  EXPECT_TRUE(ps.node.empty());
  EXPECT_TRUE(pd.node.empty());
  EXPECT_TRUE(pr.node.empty());
  EXPECT_TRUE(pn.node.empty());
  EXPECT_FALSE(pe_again.node.empty());
  EXPECT_FALSE(ps_again.node.empty());
  EXPECT_FALSE(pe_long.node.empty());
  EXPECT_FALSE(pr_dropped.node.empty());
  EXPECT_FALSE(pn_again.node.empty());

  ApiMap expected = std::move(plain).finish();
  ApiMap map = std::move(prepared).finish();
  EXPECT_EQ(map, expected);
  ASSERT_EQ(map.endpoints.size(), 1u);
  EXPECT_EQ(map.endpoints[0].tags,
            (std::vector<std::string>{"a\xef\xbf\xbd", "b", "c"}));
  ASSERT_EQ(map.schemas.size(), 1u);
  EXPECT_EQ(map.schemas[0].name, "S");
  EXPECT_EQ(map.relations.size(), 1u);
  // The dropped endpoint's warning and the one note, mended and cut.
  EXPECT_EQ(map.diagnostics.size(), 2u);
}

// A shared schema adds as its plain copy would, however often and after
// whatever the builder holds of its id; one that brings nothing new leaves
// the held schema as it was, one that brings anything still merges it.
TEST(BuilderSchemaTest, SharedSchemasAddAsPlainOnes) {
  // Builds the common schema "k" and lets the case change it. The properties are given as b, a,
  // out of order, so adding it has to sort them.
  auto with = [](std::function<void(Schema&)> change) {
    Schema s = schema("k", SchemaKind::String);
    s.name = "K";
    s.properties = {{"b", "s", false}, {"a", "s", true}};
    s.evidence = {Evidence::make(EvidenceKind::Framework, "e")};
    change(s);
    return s;
  };
  const Schema base = with([](Schema&) {});
  // The loop includes the limit itself, giving 1001 properties, one too many.
  std::vector<SchemaProperty> many;
  for (size_t i = 0; i <= ModelBuilder::kMaxNestedItems; ++i)
    many.push_back({num(i), "s", false});
  struct Case {
    const char* name;
    std::vector<Schema> held;  // added plain first
    Schema shared;
    // Of the schema in the map.
    SchemaKind kind;
    std::optional<std::string> name_kept;
    Confidence confidence;
    // 0 stands for a schema that was refused; the loop then expects an empty schema list and one
    // diagnostic, and skips the other checks.
    size_t properties;
  };
  // Each case sets what is held against what the shared schema brings. When a held schema of
  // unknown kind is completed by one without properties, its own two stay, since lists unite
  // instead of being replaced. The over-full schema met by a and b makes 1003 distinct properties,
  // again cut to 1000.
  const Case cases[] = {
      {"alone", {}, base, SchemaKind::String, "K", Confidence::Inferred, 2},
      {"equal", {base}, base, SchemaKind::String, "K", Confidence::Inferred, 2},
      {"fewer properties",
       {base},
       with([](Schema& s) { s.properties.pop_back(); }),
       SchemaKind::String,
       "K",
       Confidence::Inferred,
       2},
      {"more properties",
       {base},
       with([](Schema& s) {
         // A single new property must be enough for a real merge; taking the shared schema for one
         // already held would lose it.
         s.properties.push_back({"c", "s", false});
       }),
       SchemaKind::String,
       "K",
       Confidence::Inferred,
       3},
      {"raises confidence only",
       {base},
       with([](Schema& s) { s.confidence = Confidence::Exact; }),
       SchemaKind::String,
       "K",
       Confidence::Exact,
       2},
      {"names a nameless one",
       {with([](Schema& s) { s.name.reset(); })},
       base,
       SchemaKind::String,
       "K",
       Confidence::Inferred,
       2},
      {"gives an unknown one its kind",
       {with([](Schema& s) { s.kind = SchemaKind::Unknown; })},
       with([](Schema& s) { s.properties.clear(); }),
       SchemaKind::String,
       "K",
       Confidence::Inferred,
       2},
      {"another evidence",
       {base},
       with([](Schema& s) {
         // The table has no column for evidence, so a lost "f" shows only in the comparison of the
         // two whole maps.
         s.evidence = {Evidence::make(EvidenceKind::Framework, "f")};
       }),
       SchemaKind::String,
       "K",
       Confidence::Inferred,
       2},
      {"cut to the budget",
       {},
       with([&](Schema& s) { s.properties = many; }),
       SchemaKind::String,
       "K",
       Confidence::Inferred,
       ModelBuilder::kMaxNestedItems},
      {"cut to the budget onto a held one",
       {base},
       with([&](Schema& s) { s.properties = many; }),
       SchemaKind::String,
       "K",
       Confidence::Inferred,
       ModelBuilder::kMaxNestedItems},
      {"dropped",
       {},
       with([](Schema& s) { s.name = std::string(5000, 'n'); }),
       SchemaKind::String,
       std::nullopt,
       Confidence::Inferred,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<const SharedSchema> shared =
        ModelBuilder::share(c.shared);
    // Sharing keeps the schema as it was given, even when it is over the budget or will be
    // refused; cutting does not touch this copy.
    EXPECT_EQ(shared->schema, c.shared);
    ModelBuilder plain("p");
    ModelBuilder sharing("p");
    for (ModelBuilder* b : {&plain, &sharing}) {
      for (const Schema& held : c.held) b->add_schema(held);
      add_reaching_endpoint(*b, {schema_id("k")});
    }
    // The second round brings nothing new in any case, so it must change nothing and repeat no
    // warning.
    for (int round = 0; round < 2; ++round) {
      plain.add_schema(c.shared);
      sharing.add_schema(*shared);
    }
    const ApiMap expected = std::move(plain).finish();
    const ApiMap map = std::move(sharing).finish();
    EXPECT_EQ(map, expected);
    if (c.properties == 0) {
      EXPECT_TRUE(map.schemas.empty());
      EXPECT_EQ(map.diagnostics.size(), 1u);
      continue;
    }
    ASSERT_EQ(map.schemas.size(), 1u);
    const Schema& s = map.schemas[0];
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.name, c.name_kept);
    EXPECT_EQ(s.confidence, c.confidence);
    EXPECT_EQ(s.properties.size(), c.properties);
    // Warned once although the over-full schema was added twice; lists within the budget are not
    // warned about.
    EXPECT_EQ(truncations(map).size(),
              c.properties == ModelBuilder::kMaxNestedItems ? 1u : 0u);
  }
}

// Nested lists: exactly the budget passes quietly, one more is cut to the
// first 1000 in order and warned about once.
TEST(BuilderBudgetTest, NestedListsAtAndPastTheirLimit) {
  // One row for each kind of nested list. `label` is the wording in the warning, which several
  // lists share: seven endpoint lists, for example, report as "endpoint nested items".
  struct Case {
    const char* name;
    const char* label;
    // Adds records holding `n` distinct items and returns the kept count.
    std::function<size_t(ModelBuilder&, size_t)> fill;
    std::function<size_t(const ApiMap&)> kept;
  };
  // Adds an endpoint whose contract is filled by calling `put` once for each index, from n - 1
  // down to 0.
  auto contract_endpoint = [](ModelBuilder& b,
                              const std::function<void(Contract&, size_t)>& put,
                              size_t n) {
    Endpoint e = endpoint("GET", "/n");
    e.contract.emplace();
    for (size_t i = n; i-- > 0;)
      put(*e.contract, i);  // reversed: cut keeps smallest
    b.add_endpoint(std::move(e));
    return n;
  };
  // The return type is spelled out because a plain lambda would return a copy of the contract.
  auto first_contract = [](const ApiMap& m) -> const Contract& {
    return *m.endpoints.at(0).contract;
  };
  const Case cases[] = {
      {"tags", "endpoint nested items",
       [](ModelBuilder& b, size_t n) {
         Endpoint e = endpoint("GET", "/n");
         for (size_t i = n; i-- > 0;) e.tags.push_back(num(i));
         b.add_endpoint(std::move(e));
         return n;
       },
       [](const ApiMap& m) {
         // Shows which items are kept, not just how many: with 1001 tags the last one kept is
         // num(999), so num(1000), which was given first, is the one cut.
         EXPECT_EQ(m.endpoints[0].tags.back(),
                   num(m.endpoints[0].tags.size() - 1));
         return m.endpoints[0].tags.size();
       }},
      {"sources", "endpoint nested items",
       [](ModelBuilder& b, size_t n) {
         Endpoint e = endpoint("GET", "/n");
         for (size_t i = 0; i < n; ++i)
           e.sources.push_back({"f", uint32_t(i + 1), 1});
         b.add_endpoint(std::move(e));
         return n;
       },
       [](const ApiMap& m) { return m.endpoints[0].sources.size(); }},
      {"parameters", "endpoint nested items",
       [&](ModelBuilder& b, size_t n) {
         return contract_endpoint(
             b,
             [](Contract& c, size_t i) {
               c.request.parameters.push_back(
                   {num(i), ParameterLocation::Query, false, "s"});
             },
             n);
       },
       [&](const ApiMap& m) {
         return first_contract(m).request.parameters.size();
       }},
      {"bodies", "endpoint nested items",
       [&](ModelBuilder& b, size_t n) {
         return contract_endpoint(
             b,
             [](Contract& c, size_t i) {
               c.request.bodies.push_back({num(i), "s", false});
             },
             n);
       },
       [&](const ApiMap& m) {
         return first_contract(m).request.bodies.size();
       }},
      {"responses", "endpoint nested items",
       [&](ModelBuilder& b, size_t n) {
         return contract_endpoint(
             b,
             [](Contract& c, size_t i) {
               c.responses.push_back({num(i), {}});
             },
             n);
       },
       [&](const ApiMap& m) { return first_contract(m).responses.size(); }},
      {"contract evidence", "endpoint nested items",
       [&](ModelBuilder& b, size_t n) {
         return contract_endpoint(
             b,
             [](Contract& c, size_t i) {
               c.evidence.push_back(Evidence::make(EvidenceKind::Call, num(i)));
             },
             n);
       },
       [&](const ApiMap& m) { return first_contract(m).evidence.size(); }},
      {"response contents", "endpoint nested items",
       [&](ModelBuilder& b, size_t n) {
         return contract_endpoint(
             b,
             [](Contract& c, size_t i) {
               // The first call creates the single "200" response and the later ones add to it, so
               // the contents overflow while the list of responses holds one entry.
               if (c.responses.empty()) c.responses.push_back({"200", {}});
               c.responses[0].contents.push_back({num(i), "s", false});
             },
             n);
       },
       [&](const ApiMap& m) {
         return first_contract(m).responses[0].contents.size();
       }},
      {"schema properties", "schema nested items",
       [](ModelBuilder& b, size_t n) {
         Schema s = schema("k");
         for (size_t i = n; i-- > 0;)
           s.properties.push_back({num(i), "x", false});
         b.add_schema(std::move(s));
         // Without this the schema would be dropped as unreachable and `schemas[0]` would not
         // exist.
         add_reaching_endpoint(b, {schema_id("k")});
         return n;
       },
       [](const ApiMap& m) { return m.schemas[0].properties.size(); }},
      {"schema variants", "schema nested items",
       [](ModelBuilder& b, size_t n) {
         Schema s = schema("k");
         for (size_t i = n; i-- > 0;) s.variants.push_back(num(i));
         b.add_schema(std::move(s));
         add_reaching_endpoint(b, {schema_id("k")});
         return n;
       },
       [](const ApiMap& m) { return m.schemas[0].variants.size(); }},
      {"schema enum values", "schema nested items",
       [](ModelBuilder& b, size_t n) {
         Schema s = schema("k");
         for (size_t i = n; i-- > 0;)
           s.enum_values.push_back({LiteralKind::String, num(i)});
         b.add_schema(std::move(s));
         add_reaching_endpoint(b, {schema_id("k")});
         return n;
       },
       [](const ApiMap& m) { return m.schemas[0].enum_values.size(); }},
      {"schema evidence", "schema nested items",
       [](ModelBuilder& b, size_t n) {
         Schema s = schema("k");
         for (size_t i = n; i-- > 0;)
           s.evidence.push_back(
               Evidence::make(EvidenceKind::Heuristic, num(i)));
         b.add_schema(std::move(s));
         add_reaching_endpoint(b, {schema_id("k")});
         return n;
       },
       [](const ApiMap& m) { return m.schemas[0].evidence.size(); }},
      {"relation evidence", "relation evidence",
       [](ModelBuilder& b, size_t n) {
         // Neither end is held by the builder, which is allowed for relations, so the evidence
         // list can be tested alone.
         Relation r{"ep", "dep", Confidence::Inferred, {}};
         for (size_t i = n; i-- > 0;)
           r.evidence.push_back(Evidence::make(EvidenceKind::Call, num(i)));
         b.add_relation(std::move(r));
         return n;
       },
       [](const ApiMap& m) { return m.relations[0].evidence.size(); }},
      {"dependency packages", "dependency packages",
       [](ModelBuilder& b, size_t n) {
         Dependency d = dependency("d");
         for (size_t i = n; i-- > 0;) d.packages.push_back(num(i));
         b.add_dependency(std::move(d));
         return n;
       },
       [](const ApiMap& m) { return m.dependencies[0].packages.size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1000 is the last size that passes whole and 1001 the first that is cut. Both end with 1000
    // items; the warning is what tells them apart.
    for (size_t n : {size_t{1000}, size_t{1001}}) {
      ModelBuilder b("p");
      c.fill(b, n);
      ApiMap map = std::move(b).finish();
      EXPECT_EQ(c.kept(map), 1000u);
      std::vector<std::string> expected;
      if (n > 1000) expected.push_back(truncation_message(c.label, 1000));
      EXPECT_EQ(truncations(map), expected) << "n = " << n;
    }
  }
}

// Merges grow lists too: the union is cut, and an append beyond the budget
// is dropped.
TEST(BuilderBudgetTest, MergesAreCutAndWarnedOnce) {
  ModelBuilder b("p");
  for (int round = 0; round < 2; ++round) {
    Endpoint e = endpoint("GET", "/m");
    // The rounds give tags 0 to 599 and 600 to 1199. Neither list is too long by itself; the union
    // of 1200 is, and it keeps 0 to 999.
    for (size_t i = 0; i < 600; ++i) e.tags.push_back(num(round * 600 + i));
    b.add_endpoint(std::move(e));
  }
  Endpoint full = endpoint("PUT", "/m");
  full.contract.emplace();
  for (size_t i = 0; i < 1000; ++i) {
    full.contract->responses.push_back({num(i), {}});
  }
  b.add_endpoint(full);
  Endpoint more = endpoint("PUT", "/m");
  more.contract.emplace();
  // Matches no held status, so it would be the 1001st response and must be left out.
  more.contract->responses.push_back({"999999", {}});
  b.add_endpoint(more);

  Dependency d = dependency("d");
  for (size_t i = 0; i < 1000; ++i) d.packages.push_back(num(i));
  b.add_dependency(d);
  Dependency extra = dependency("d");
  extra.packages = {"zzz"};
  b.add_dependency(extra);

  ApiMap map = std::move(b).finish();
  EXPECT_EQ(map.endpoints[0].tags.size(), 1000u);
  EXPECT_EQ(map.endpoints[0].tags.back(), num(999));
  // GET ranks before PUT, so the endpoint with the full response list comes second.
  EXPECT_EQ(map.endpoints[1].contract->responses.size(), 1000u);
  EXPECT_EQ(map.endpoints[1].contract->responses.back().status, num(999));
  EXPECT_EQ(map.dependencies[0].packages.back(), num(999));
  // Three lists overflow but two warnings remain, because the tags and the responses share the
  // label "endpoint nested items".
  EXPECT_EQ(truncations(map),
            (std::vector<std::string>{
                truncation_message("dependency packages", 1000),
                truncation_message("endpoint nested items", 1000)}));
}

// A merge into a full contract list drops only what would be appended; an
// entry that matches a held one is still merged and cuts nothing.
TEST(BuilderBudgetTest, ContractMergeAppendsOnlyWhileThereIsRoom) {
  // `put` adds the i-th distinct entry to a contract and `size` counts the entries in the merged
  // one.
  struct Case {
    const char* name;
    std::function<void(Contract&, size_t)> put;
    std::function<size_t(const Contract&)> size;
  };
  const Case cases[] = {
      {"parameters",
       [](Contract& c, size_t i) {
         c.request.parameters.push_back(
             {num(i), ParameterLocation::Query, false, "s"});
       },
       [](const Contract& c) { return c.request.parameters.size(); }},
      {"bodies",
       [](Contract& c, size_t i) {
         c.request.bodies.push_back({num(i), "s", false});
       },
       [](const Contract& c) { return c.request.bodies.size(); }},
      {"responses",
       [](Contract& c, size_t i) {
         c.responses.push_back({num(i), {}});
       },
       [](const Contract& c) { return c.responses.size(); }},
      {"response contents",
       [](Contract& c, size_t i) {
         if (c.responses.empty()) c.responses.push_back({"200", {}});
         c.responses[0].contents.push_back({num(i), "s", false});
       },
       [](const Contract& c) { return c.responses.at(0).contents.size(); }},
      {"evidence",
       [](Contract& c, size_t i) {
         c.evidence.push_back(Evidence::make(EvidenceKind::Call, num(i)));
       },
       [](const Contract& c) { return c.evidence.size(); }},
  };
  for (const Case& c : cases) {
    for (bool fresh : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (fresh ? ", new entry" : ", matching entry"));
      ModelBuilder b("p");
      Endpoint held = endpoint("GET", "/c");
      held.contract.emplace();
      for (size_t i = 0; i < 1000; ++i) c.put(*held.contract, i);
      b.add_endpoint(std::move(held));
      Endpoint incoming = endpoint("GET", "/c");
      incoming.contract.emplace();
      // Exact, so that a matching entry really is taken over and not just skipped.
      incoming.contract->confidence = Confidence::Exact;
      // Held entries are 0 to 999: index 1000 is new and finds no room, index 999 matches the last
      // one. For response contents the "200" response matches both times and only the media type
      // is new.
      c.put(*incoming.contract, fresh ? 1000 : 999);
      b.add_endpoint(std::move(incoming));
      ApiMap map = std::move(b).finish();
      EXPECT_EQ(c.size(*map.endpoints.at(0).contract), 1000u);
      std::vector<std::string> expected;
      if (fresh)
        expected.push_back(truncation_message("endpoint nested items", 1000));
      EXPECT_EQ(truncations(map), expected);
    }
  }
}

struct TopLevelCase {
  const char* label;
  size_t limit;
  // Calling this again with the same index must give a record with the same id, because the check
  // below adds record 0 twice.
  std::function<void(ModelBuilder&, size_t)> add;  // the i-th distinct record
  std::function<size_t(const ApiMap&)> held;
};

// The limit-th record is taken quietly; the next ones are refused with one
// warning, while records already held still merge.
void check_top_level_budget(const TopLevelCase& c) {
  SCOPED_TRACE(c.label);
  ModelBuilder b("p");
  // Finishing spends a builder, so a second one is filled alongside to go past the limit.
  ModelBuilder past("p");
  for (size_t i = 0; i < c.limit; ++i) {
    c.add(b, i);
    c.add(past, i);
  }
  ApiMap at_limit = std::move(b).finish();
  EXPECT_EQ(c.held(at_limit), c.limit);
  EXPECT_TRUE(truncations(at_limit).empty());

  // Two new records are refused but one warning is expected. Record 0 is already held, so adding
  // it again must work even though the map is full.
  c.add(past, c.limit);
  c.add(past, c.limit + 1);
  c.add(past, 0);
  ApiMap over = std::move(past).finish();
  EXPECT_EQ(c.held(over), c.limit);
  EXPECT_EQ(truncations(over),
            (std::vector<std::string>{truncation_message(c.label, c.limit)}));
}

TEST(BuilderBudgetTest, TopLevelMapsAtAndPastTheirLimit) {
  // Schemas and diagnostics have tests of their own: unreachable schemas vanish from the finished
  // map, so their number there does not show the limit, and a full set of diagnostics has no room
  // for a warning.
  const TopLevelCase cases[] = {
      {"frameworks", 64,
       [](ModelBuilder& b, size_t i) { b.add_framework("f" + num(i)); },
       [](const ApiMap& m) { return m.project.frameworks.size(); }},
      {"endpoints", 10000,
       [](ModelBuilder& b, size_t i) {
         b.add_endpoint(endpoint("GET", "/" + num(i)));
       },
       [](const ApiMap& m) { return m.endpoints.size(); }},
      {"dependencies", 10000,
       [](ModelBuilder& b, size_t i) { b.add_dependency(dependency(num(i))); },
       [](const ApiMap& m) { return m.dependencies.size(); }},
  };
  for (const TopLevelCase& c : cases) check_top_level_budget(c);
}

// All relations leave one endpoint id and differ in the dependency id, and neither end is held as
// a record.
TEST(BuilderBudgetTest, RelationsAtAndPastTheirLimit) {
  check_top_level_budget(
      {"relations", 100000,
       [](ModelBuilder& b, size_t i) {
         b.add_relation({"ep", num(i), Confidence::Inferred, {}});
       },
       [](const ApiMap& m) { return m.relations.size(); }});
}

TEST(BuilderBudgetTest, SchemaMapLimitAndLaterMerges) {
  ModelBuilder b("p");
  Endpoint e = endpoint("GET", "/s");
  e.contract.emplace();
  Response& response = e.contract->responses.emplace_back();
  response.status = "200";
  // The endpoint reaches root, the 50000th schema (taken) and the 50001st
  // (refused), so the finished map shows where the cut fell.
  const std::string last_taken = num(ModelBuilder::kMaxSchemas - 1);
  const std::string first_refused = num(ModelBuilder::kMaxSchemas);
  b.add_schema(schema("root"));
  for (size_t i = 1; i <= ModelBuilder::kMaxSchemas; ++i) {
    b.add_schema(schema(num(i)));
  }
  Schema merged = schema("root");
  // The new property points at the refused schema. It must be kept even so, since it proves that
  // the merge into "root" took place after the map was full.
  merged.properties = {{"p", schema_id(first_refused), true}};
  b.add_schema(merged);  // still merges into a held id
  e.contract->request.parameters = {
      {"r", ParameterLocation::Query, true, schema_id("root")},
      {"t", ParameterLocation::Query, true, schema_id(last_taken)},
      {"u", ParameterLocation::Query, true, schema_id(first_refused)}};
  b.add_endpoint(e);
  ApiMap map = std::move(b).finish();
  std::vector<std::string> ids;
  for (const Schema& s : map.schemas) ids.push_back(s.id);
  std::vector<std::string> expected = {schema_id("root"),
                                       schema_id(last_taken)};
  std::sort(expected.begin(), expected.end());
  // The refused schema is named by a parameter and by the property of "root", yet must not appear:
  // a reference does not bring it back.
  EXPECT_EQ(ids, expected);
  for (const Schema& s : map.schemas) {
    if (s.id == schema_id("root")) {
      // The "root" added at the start had no properties, so this one can only come from the late
      // merge.
      EXPECT_EQ(s.properties.size(), 1u);
    }
  }
  EXPECT_EQ(truncations(map),
            (std::vector<std::string>{truncation_message("schemas", 50000)}));
}

TEST(BuilderBudgetTest, FullDiagnosticSetDropsEverythingSilently) {
  ModelBuilder b("p");
  // Stops one short of the limit. The duplicate that follows must not take the last place, or
  // there would be none for the warning about the tags.
  for (size_t i = 0; i < ModelBuilder::kMaxDiagnostics - 1; ++i) {
    b.add_diagnostic({"c", Severity::Info, num(i), std::nullopt});
  }
  b.add_diagnostic({"c", Severity::Info, num(0), std::nullopt});  // a duplicate
  Endpoint e = endpoint("GET", "/t");
  for (size_t i = 0; i < 1001; ++i) e.tags.push_back(num(i));
  b.add_endpoint(e);  // the warning is the 50000th diagnostic
  // Being an error does not help: a full set turns away new diagnostics whatever their severity.
  b.add_diagnostic({"d", Severity::Error, "late", std::nullopt});
  // One framework over the limit of 64. The list is still cut, but the warning about it finds no
  // room, so the tag warning stays the only one.
  for (size_t i = 0; i < 65; ++i) b.add_framework(num(i));
  ApiMap map = std::move(b).finish();
  EXPECT_EQ(map.diagnostics.size(), ModelBuilder::kMaxDiagnostics);
  EXPECT_EQ(map.diagnostics.back().code, "model-budget-truncated");
  EXPECT_EQ(truncations(map).size(), 1u);
  EXPECT_EQ(map.project.frameworks.size(), 64u);
}

}  // namespace
}  // namespace railvane

namespace railvane {
namespace {

// Records that each fit their budgets but together pass the 32 MiB output
// budget (a long folder path repeated in every relation's evidence): the
// finished map is cut to fit, and says what was cut.
TEST(BuilderOutputBudget, MapIsCutToFit) {
  const std::string folder(1000, 'f');
  struct Case {
    // `relations` times `evidence` is 40000 in both cases; what differs is how it is spread, and
    // with it what has to be cut. `cut` lists the labels expected in the warnings.
    size_t relations;
    size_t evidence;
    std::vector<std::string> cut;
  };
  const Case cases[] = {
      {5000, 8, {"relation evidence"}},
      {40000, 1, {"relations"}},
  };
  for (const Case& c : cases) {
    ModelBuilder builder("p");
    builder.add_endpoint(endpoint("GET", "/a"));
    for (size_t i = 0; i < c.relations; ++i) {
      Relation relation{
          endpoint_id("GET", "/a"), num(i), Confidence::Inferred, {}};
      for (size_t e = 0; e < c.evidence; ++e) {
        // Each path has 1000 + 1 + 6 + 3 = 1010 bytes, so the paths alone come to 40.4 million
        // bytes, above the 33554432 of 32 MiB. No list passes its own item budget.
        relation.evidence.push_back(
            Evidence::make(EvidenceKind::Framework, "call " + std::to_string(e),
                           SourceLocation{folder + "/" + num(i) + ".js",
                                          static_cast<uint32_t>(e + 1), 1}));
      }
      builder.add_relation(std::move(relation));
    }
    const ApiMap map = std::move(builder).finish();
    // Measured in the compact layout, the one the budget is checked against here.
    EXPECT_LE(map_json_size(map, JsonLayout::Compact),
              MAX_SERIALIZED_MAP_BYTES);
    // Cutting must leave a map that still passes validation, not merely a smaller one.
    EXPECT_TRUE(validate_map(map)) << c.relations;
    std::vector<std::string> expected;
    for (const std::string& label : c.cut) {
      expected.push_back("Truncated " + label +
                         " to fit the 32 MiB output budget");
    }
    // One warning for each case: with eight pieces of evidence a relation, cutting evidence is
    // enough; with a single piece each, whole relations go.
    EXPECT_EQ(truncations(map), expected) << c.relations;
    EXPECT_EQ(map.endpoints.size(), 1u);
    // The cut has to stop once the map fits, so some relations must be left.
    EXPECT_GT(map.relations.size(), 0u);
  }
}

}  // namespace
}  // namespace railvane
