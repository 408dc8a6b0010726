/*
 * Runs the FastAPI contract resolver over small hand-built Python modules and compares parameters,
 * bodies, responses, evidence and schema ids. Most tests go through resolve, which builds an index
 * with routes_index, a route with route_to and a fresh resolution from both. The expected ids are
 * computed with schema_id from the same readable keys the resolver is expected to use. The later
 * tests keep one FastApiContractResolver for many routes, then share a class memo and text
 * readings between threads, and demand the same results as fresh resolutions.
 */
#include "analyzers/contracts/python/fastapi_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/path.h"
#include "python_test_support.h"

namespace railvane {
namespace {

using testing::add_py_import;
using testing::add_py_module;

constexpr const char* kModels =
    "class Item(BaseModel):\n"
    "    name: str\n"
    "\n"
    "class User(BaseModel):\n"
    "    id: int\n";

// A class schema's key is built from the module's display path and the class name, with no route
// in it, so routes using one class share one id.
const std::string kItem = schema_id("pydantic:app/models.py:Item");
const std::string kUser = schema_id("pydantic:app/models.py:User");

// An index with the models module and a routes module importing both
// classes.
PyModuleIndex routes_index(const std::string& source) {
  PyModuleIndex index;
  add_py_module(index, "app/models.py", kModels);
  PyModule& routes = add_py_module(
      index, "app/routes.py",
      "from app.models import Item, User, CreateItemRequest\n" + source);
  add_py_import(routes, {"Item", "User", "CreateItemRequest"}, "app/models.py");
  return index;
}

DiscoveredRoute route_to(const std::string& handler,
                         const std::string& path = "/items") {
  DiscoveredRoute route;
  route.endpoint.path = path;
  route.endpoint.sources.push_back({"app/routes.py", 2, 1});
  route.handler_file = testing::py_module_path("app/routes.py");
  route.handler_symbols.push_back(handler);
  return route;
}

ContractResolution resolve(const std::string& source,
                           const std::string& handler,
                           const std::string& path = "/items") {
  // The index is destroyed when this returns, while callers go on reading the result, so a
  // ContractResolution must not point into the index.
  const PyModuleIndex index = routes_index(source);
  return resolve_fastapi_contract(route_to(handler, path), index);
}

std::string parameter_key(const std::string& handler, const std::string& name) {
  // Parameter schemas belong to one handler, so the handler's name is part of the key. When two
  // defs share that name, the key also takes the def's line, which this helper leaves out.
  return schema_id("python:app/routes.py:" + handler + ":parameter:" + name);
}

TEST(ResolveFastApiContract, PathQueryAndResponseModel) {
  // The three parameters show three outcomes: item_id is in the path template and required, q has
  // a default and is an optional query value, and conn is a dependency and leaves no trace.
  const ContractResolution r = resolve(
      "@router.get('/items/{item_id}', response_model=Item)\n"
      "async def read_item(item_id: int, q: Optional[str] = None,\n"
      "                    conn: Connection = Depends(get_db)):\n"
      "    return {}\n",
      "read_item", "/items/{item_id}");
  ASSERT_TRUE(r.contract);
  const Contract& c = *r.contract;
  EXPECT_EQ(c.confidence, Confidence::Exact);
  const std::vector<Parameter> parameters = {
      {"item_id", ParameterLocation::Path, true,
       parameter_key("read_item", "item_id")},
      {"q", ParameterLocation::Query, false, parameter_key("read_item", "q")},
  };
  EXPECT_EQ(c.request.parameters, parameters);
  EXPECT_TRUE(c.request.bodies.empty());
  // The last field of Content is its required flag, which stays false for a response.
  const std::vector<Response> responses = {
      {"200", {Content{"application/json", kItem, false}}}};
  EXPECT_EQ(c.responses, responses);
  // The contract takes three things from this handler: item_id, q and the response model. The
  // response's entry comes last, which is why index 2 is read below.
  ASSERT_EQ(c.evidence.size(), 3u);
  EXPECT_EQ(c.evidence[0].detail,
            "FastAPI request contract resolved from a handler annotation");
  EXPECT_EQ(c.evidence[2].detail,
            "FastAPI response contract resolved from response_model or "
            "return annotation");
  EXPECT_EQ(c.evidence[2].source, (SourceLocation{"app/routes.py", 2, 1}));
  for (const Schema& s : testing::produced_schemas(r)) {
    if (s.id == parameter_key("read_item", "q")) {
      // Optional[str] becomes a nullable string, not a union of two types. That q may be left out
      // is a separate fact, kept in the parameter's required flag.
      EXPECT_EQ(s.kind, SchemaKind::String);
      EXPECT_TRUE(s.nullable);
    }
  }
}

TEST(ResolveFastApiContract, LocationsAndRequiredFlags) {
  struct Case {
    std::string parameter;
    std::optional<ParameterLocation> location;  // none: a JSON body
    bool required;
  };
  // The marker or the route's path picks the location, and a model without a marker is a body. A
  // path value is required whatever its default, so "owner_id: int = 0" is still true. The rest
  // row must match "{rest*}" by its name without the star. The quoted "Item" and the dotted
  // models.Item both have to reach the class imported as Item.
  const Case cases[] = {
      {"item: Item", std::nullopt, true},
      {"item: Optional[Item] = None", std::nullopt, false},
      {"item: Annotated[models.Item, Body()]", std::nullopt, true},
      {"item: \"Item\"", std::nullopt, true},
      {"item: Item = Body(embed=False)", std::nullopt, true},
      {"q: str = Query(...)", ParameterLocation::Query, true},
      {"x: int = ...", ParameterLocation::Query, true},
      {"x: int | None", ParameterLocation::Query, false},
      {"token: Annotated[str, Header()]", ParameterLocation::Header, true},
      {"sid: str = Cookie(None)", ParameterLocation::Cookie, false},
      {"slug: str = Path(...)", ParameterLocation::Path, true},
      {"rest: str", ParameterLocation::Path, true},          // "{rest*}"
      {"owner_id: int = 0", ParameterLocation::Path, true},  // "{owner_id}"
  };
  for (const Case& c : cases) {
    // One route path serves all rows; the '/x' in the decorator does not decide which names are
    // path parameters.
    const ContractResolution r =
        resolve("@app.post('/x')\ndef handler(" + c.parameter + "):\n  pass\n",
                "handler", "/owners/{owner_id}/files/{rest*}");
    ASSERT_TRUE(r.contract) << c.parameter;
    const Request& request = r.contract->request;
    // Each row yields either one parameter or one body, so the other list is checked to be empty
    // as well.
    if (c.location) {
      ASSERT_EQ(request.parameters.size(), 1u) << c.parameter;
      EXPECT_EQ(request.parameters[0].location, *c.location) << c.parameter;
      EXPECT_EQ(request.parameters[0].required, c.required) << c.parameter;
      EXPECT_TRUE(request.bodies.empty()) << c.parameter;
    } else {
      ASSERT_EQ(request.bodies.size(), 1u) << c.parameter;
      EXPECT_EQ(request.bodies[0].media_type, "application/json");
      // The id is Item's own even for Optional[Item]: optionality lives in the body's required
      // flag, not in another schema.
      EXPECT_EQ(request.bodies[0].schema_id, kItem) << c.parameter;
      EXPECT_EQ(request.bodies[0].required, c.required) << c.parameter;
      EXPECT_TRUE(request.parameters.empty()) << c.parameter;
    }
  }
}

// Objects FastAPI injects and dependencies are no part of the contract,
// but a model whose name merely contains "Request" is a body.
TEST(ResolveFastApiContract, InjectedObjectsAndDependencies) {
  struct Case {
    std::string parameter;
    bool kept;
  };
  // "self: Item" is dropped for its name even though Item would make a body. A bare "*" is a
  // separator, and "x" has neither an annotation nor a default to take a type from. "*args: str"
  // does have a type and is kept.
  const Case cases[] = {
      {"request: Request", false},
      {"request: starlette.requests.Request", false},
      {"request: Annotated[Request, Doc('x')]", false},
      {"ws: WebSocket", false},
      {"conn: HTTPConnection", false},
      {"tasks: BackgroundTasks", false},
      {"response: Response", false},
      {"self: Item", false},
      {"user: Annotated[User, Depends(get_user)]", false},
      {"user: User = Depends(get_user)", false},
      {"user: User = Security(get_user, scopes=['me'])", false},
      {"user: Annotated[User, Security(get_user)]", false},
      {"payload: CreateItemRequest", true},
      {"kind: RequestKind = 'a'", false},  // no schema for an unknown name
      {"*args: str", true},
      {"x", false},
      {"*", false},
  };
  // routes_index is not used because its models module lacks CreateItemRequest, and the kept row
  // needs that class to exist.
  PyModuleIndex index;
  add_py_module(index, "app/models.py",
                std::string(kModels) +
                    "class CreateItemRequest(BaseModel):\n    name: str\n");
  for (const Case& c : cases) {
    // Adding a module under a path already in the index replaces the old one, imports included.
    // That gives each row a clean routes module, and it is why the import record has to be added
    // again every time.
    PyModule& routes =
        add_py_module(index, "app/routes.py",
                      "@app.post('/x')\ndef h(" + c.parameter + "):\n  pass\n");
    add_py_import(routes, {"Item", "User", "CreateItemRequest"},
                  "app/models.py");
    const ContractResolution r = resolve_fastapi_contract(route_to("h"), index);
    // The handlers have one parameter and no response, so dropping that parameter leaves nothing
    // and no contract is returned. Its mere presence therefore shows whether the parameter was
    // kept.
    EXPECT_EQ(r.contract.has_value(), c.kept) << c.parameter;
  }
  // The body keeps its class schema.
  PyModule& routes = add_py_module(
      index, "app/routes.py",
      "@app.post('/x')\ndef h(payload: CreateItemRequest):\n  pass\n");
  add_py_import(routes, {"CreateItemRequest"}, "app/models.py");
  const ContractResolution r = resolve_fastapi_contract(route_to("h"), index);
  ASSERT_TRUE(r.contract);
  ASSERT_EQ(r.contract->request.bodies.size(), 1u);
  EXPECT_EQ(r.contract->request.bodies[0].schema_id,
            schema_id("pydantic:app/models.py:CreateItemRequest"));
}

TEST(ResolveFastApiContract, ResponsesAndStatus) {
  struct Case {
    std::string source;
    std::optional<std::string> status;  // none: no response
    // Rows that give just a status expect Item as the response. An empty string means a response
    // with a status and no content.
    std::string schema = kItem;
  };
  // A response that is exactly one class uses that class's id, also through an alias such as One.
  // Lists, dicts and unions get a schema of the handler's own, under its ":response" key. An
  // explicit response_model=None switches the return annotation off, so "-> Item" then gives no
  // response. In the row with the default ')' the quoted bracket must not close the parameter
  // list.
  const Case cases[] = {
      {"@app.post('/x', status_code=201)\ndef h(item: Item, request: Request) "
       "-> Item:\n  pass\n",
       "201"},
      {"@app.post('/x', status_code=status.HTTP_201_CREATED)\ndef h() -> "
       "Item:\n  pass\n",
       "201"},
      {"@app.post('/x', status_code=HTTPStatus.ACCEPTED)\ndef h() -> Item:\n"
       "  pass\n",
       "200"},
      {"@app.get('/x', response_model=List[Item])\nasync def h():\n  pass\n",
       "200", schema_id("python:app/routes.py:h:response")},
      {"@app.get('/x')\ndef h() -> dict:\n  pass\n", std::nullopt},
      {"@app.get('/x', response_model=Dict[str, int])\ndef h():\n  pass\n",
       "200", schema_id("python:app/routes.py:h:response")},
      {"@app.get('/x', response_model=None)\ndef h() -> Item:\n  pass\n",
       std::nullopt},
      {"@app.get('/x')\ndef h() -> Unknown:\n  pass\n", std::nullopt},
      // A declared status stands without a schema.
      {"@router.delete('/{id}', status_code=204)\ndef h(id: int):\n  pass\n",
       "204", ""},
      {"@router.delete('/x', status_code=204)\ndef h() -> None:\n  pass\n",
       "204", ""},
      {"@app.post('/x', status_code=201, response_model=None)\ndef h():\n"
       "  pass\n",
       "201", ""},
      // Only the decorator right above the def is read.
      {"@app.get('/x', response_model=User, status_code=202)\n@cache\ndef h() "
       "-> Item:\n  pass\n",
       "200"},
      // Without a decorator of its own, the nearest earlier one is read.
      {"@app.get('/y', status_code=204)\ndef other():\n  pass\n\ndef h() -> "
       "Item:\n  pass\n",
       "204"},
      {"def h(\n    a: str = ')',\n) -> 'Item':\n  pass\n", "200"},
      // An Annotated alias is read where it is written, in the decorator
      // or the return annotation.
      {"Items = Annotated[\n    Item | User,\n    Discriminator('kind'),\n]\n"
       "@app.get('/x', response_model=Items)\ndef h():\n  pass\n",
       "200", schema_id("python:app/routes.py:h:response")},
      {"One = Annotated[Item, Doc('x')]\n@app.get('/x')\ndef h() -> One:\n"
       "  pass\n",
       "200"},
      {"Either = (\n    Item\n    | User\n)\n@app.get('/x', "
       "response_model=Either)\ndef h():\n  pass\n",
       "200", schema_id("python:app/routes.py:h:response")},
  };
  for (const Case& c : cases) {
    const ContractResolution r = resolve(c.source, "h");
    // This stays empty both without a contract and with a contract that has no responses; the rows
    // count either as no response.
    std::optional<std::string> status;
    if (r.contract && !r.contract->responses.empty()) {
      const Response& response = r.contract->responses.front();
      status = response.status;
      // A response without a schema has no contents[0] to look at, so its checks end here.
      if (c.schema.empty()) {
        EXPECT_TRUE(response.contents.empty()) << c.source;
        EXPECT_EQ(status, c.status) << c.source;
        continue;
      }
      ASSERT_EQ(response.contents.size(), 1u) << c.source;
      EXPECT_EQ(response.contents[0].schema_id, c.schema) << c.source;
      EXPECT_FALSE(response.contents[0].required);
    }
    // Rows that expect no response are decided here, where two empty optionals compare equal.
    EXPECT_EQ(status, c.status) << c.source;
  }
}

// Black splits long signatures and decorators over lines, and comments
// there may hold quotes, brackets and commas of their own.
TEST(ResolveFastApiContract, CommentsInSplitSignatures) {
  // Each comment holds a trap. The apostrophes in "collection's" and "caller's" would open
  // strings, the "(" in "(required" would keep the list from closing, and the comma in "page, from
  // 0" would start a parameter. The "#1" default is the reverse case: a hash inside quotes that
  // starts no comment.
  const ContractResolution r = resolve(
      "@router.post(\n"
      "    \"/x\",  # the collection's root\n"
      "    status_code=201,  # created, see (RFC 9110)\n"
      ")\n"
      "def h(\n"
      "    item: Item,  # the caller's item (required\n"
      "    # page, from 0\n"
      "    q: int = 0,\n"
      "    tag: str = \"#1\",\n"
      ") -> Item:\n"
      "    pass\n",
      "h");
  ASSERT_TRUE(r.contract);
  const Request& request = r.contract->request;
  ASSERT_EQ(request.bodies.size(), 1u);
  EXPECT_EQ(request.bodies[0].schema_id, kItem);
  EXPECT_TRUE(request.bodies[0].required);
  const std::vector<Parameter> parameters = {
      {"q", ParameterLocation::Query, false, parameter_key("h", "q")},
      {"tag", ParameterLocation::Query, false, parameter_key("h", "tag")},
  };
  // Two parameters in source order show that no comment text slipped in as a parameter and that
  // tag's default did not swallow the rest of the list.
  EXPECT_EQ(request.parameters, parameters);
  ASSERT_EQ(r.contract->responses.size(), 1u);
  EXPECT_EQ(r.contract->responses[0].status, "201");
}

// Two handlers of one name: each route reads the def under its own
// decorator, and the schema keys tell the two apart by the def's line.
TEST(ResolveFastApiContract, HandlersSharingAName) {
  const std::string source =
      "@router.get('/a')\n"     // 2 (after the import line)
      "def read(q: int):\n"     // 3
      "    pass\n"              // 4
      "@router.get('/b')\n"     // 5
      "def read(name: str):\n"  // 6
      "    pass\n";             // 7
  const PyModuleIndex index = routes_index(source);
  struct Case {
    // The routes differ in nothing but this line, so it alone has to lead each one to its def.
    uint32_t decorator_line;
    Parameter parameter;
  };
  const Case cases[] = {
      {2,
       {"q", ParameterLocation::Query, true,
        schema_id("python:app/routes.py:read:3:parameter:q")}},
      {5,
       {"name", ParameterLocation::Query, true,
        schema_id("python:app/routes.py:read:6:parameter:name")}},
  };
  for (const Case& c : cases) {
    DiscoveredRoute route = route_to("read");
    route.endpoint.sources = {{"app/routes.py", c.decorator_line, 1}};
    const ContractResolution r = resolve_fastapi_contract(route, index);
    ASSERT_TRUE(r.contract);
    EXPECT_EQ(r.contract->request.parameters,
              std::vector<Parameter>{c.parameter});
  }
  // A name defined once keeps its plain key.
  const ContractResolution once =
      resolve("@router.get('/a')\ndef solo(q: int):\n    pass\n", "solo");
  ASSERT_TRUE(once.contract);
  EXPECT_EQ(once.contract->request.parameters[0].schema_id,
            parameter_key("solo", "q"));
}

TEST(ResolveFastApiContract, NothingToRead) {
  // The parameter list is left open, so even the route to h, whose name does exist, has no
  // signature to read.
  const std::string source = "@app.get('/x')\ndef h(a: int\n";
  const PyModuleIndex index = routes_index(source);
  DiscoveredRoute missing_module = route_to("h");
  missing_module.handler_file = "/project/app/gone.py";
  DiscoveredRoute no_symbol = route_to("h");
  no_symbol.handler_symbols.clear();
  // The four routes fail at different steps: the module is not in the index, no symbol is given,
  // no def has the name, and the def cannot be read.
  for (const DiscoveredRoute& route :
       {missing_module, no_symbol, route_to("absent"), route_to("h")}) {
    const ContractResolution r = resolve_fastapi_contract(route, index);
    EXPECT_FALSE(r.contract);
    EXPECT_TRUE(testing::produced_schemas(r).empty());
    // An unreadable handler yields an empty result without a diagnostic.
    EXPECT_TRUE(r.diagnostics.empty());
  }
  // A parameter list that closes with no ":" after it anywhere.
  EXPECT_FALSE(resolve("def h(a: int)", "h").contract);
  // No convertible parameter and no response.
  EXPECT_FALSE(resolve("def h(a, b: Unknown):\n  pass\n", "h").contract);
}

// Two routes that use one class, only one of them through Optional[...],
// produce the same class schema, so the merged map does not depend on
// which route came first.
TEST(ResolveFastApiContract, ClassSchemasDoNotCarryOneRoutesOptionality) {
  const std::string source =
      "def a(item: Optional[Item] = None):\n  pass\n"
      "def b(item: Item):\n  pass\n";
  const ContractResolution first = resolve(source, "a");
  const ContractResolution second = resolve(source, "b");
  // ASSERT macros return without a value and cannot be used in a lambda that returns a Schema, so
  // a missing class is reported with ADD_FAILURE and an empty Schema is returned.
  auto item_of = [](const ContractResolution& r) {
    for (const Schema& s : testing::produced_schemas(r)) {
      if (s.id == kItem) return s;
    }
    ADD_FAILURE() << "no Item schema";
    return Schema{};
  };
  // The whole schemas are compared, so a difference in properties or evidence would fail as well
  // as one in nullable.
  EXPECT_EQ(item_of(first), item_of(second));
  EXPECT_FALSE(item_of(first).nullable);
  EXPECT_FALSE(first.contract->request.bodies[0].required);
  EXPECT_TRUE(second.contract->request.bodies[0].required);
}

}  // namespace
}  // namespace railvane

namespace railvane {
namespace {

// One resolver serves a run: what it remembers of a module's text must not
// change any route's result, and the first def of a name is the handler.
TEST(FastApiContractResolver, SharedAcrossRoutes) {
  // The defs are written awkwardly on purpose: "async" on its own line, two spaces before "def", a
  // name with a non-ASCII letter, and a second a as a method of Later. That method returns Item
  // where the first a returns User, which lets the checks below tell them apart.
  const PyModuleIndex index = routes_index(
      "@app.get('/a', status_code=201)\n"
      "async\n"
      "def a(item: Item) -> User:\n  pass\n"
      "@app.get('/b')\n"
      "def b(q: int) -> Item:\n  pass\n"
      "class Later:\n"
      "    def a(self, other: User) -> Item:\n      pass\n"
      "@app.get('/d')\n"
      "async  def d_é(user: User):\n  pass\n");
  FastApiContractResolver resolver(index);
  // The first round fills what the resolver remembers and the second reads it back; each result is
  // compared with a resolution that starts from nothing.
  for (int round = 0; round < 2; ++round) {
    for (const char* handler : {"a", "b", "d_é", "Later"}) {
      const DiscoveredRoute route = route_to(handler);
      const ContractResolution shared = resolver.resolve(route);
      const ContractResolution fresh = resolve_fastapi_contract(route, index);
      EXPECT_EQ(shared.contract, fresh.contract) << handler;
      EXPECT_EQ(testing::produced_schemas(shared),
                testing::produced_schemas(fresh))
          << handler;
    }
  }
  const ContractResolution a = resolver.resolve(route_to("a"));
  ASSERT_TRUE(a.contract);
  EXPECT_EQ(a.contract->request.bodies.size(), 1u);  // the first def of a
  ASSERT_EQ(a.contract->responses.size(), 1u);
  EXPECT_EQ(a.contract->responses[0].status, "201");
  // Both defs named a would give one body, so the User response is what proves the first def was
  // read; Later's method returns Item.
  EXPECT_EQ(a.contract->responses[0].contents[0].schema_id, kUser);
  const ContractResolution d = resolver.resolve(route_to("d_é"));
  ASSERT_TRUE(d.contract);
  EXPECT_EQ(d.contract->request.bodies.size(), 1u);
  // Later is a class, and a symbol with no def of that name gives no contract.
  EXPECT_FALSE(resolver.resolve(route_to("Later")).contract);
}

}  // namespace
}  // namespace railvane

namespace railvane {
namespace {

// A chain of models deeper than the route budget, and a base whose field a
// subclass reads too, at the subclass's line.
PyModuleIndex chain_index() {
  std::string chain =
      "class Base(BaseModel):\n"
      "    tags: List[str]\n"
      "class Sub(Base):\n"
      "    extra: int\n";
  // The loop writes C0 to C69, each with a field of the next class, and C70 ends the chain with a
  // plain int. That makes 71 classes from C0 but 61 from C10.
  for (int i = 0; i < 70; ++i) {
    chain += "class C" + std::to_string(i) + "(BaseModel):\n    next: C" +
             std::to_string(i + 1) + "\n";
  }
  chain += "class C70(BaseModel):\n    value: int\n";
  PyModuleIndex index;
  add_py_module(index, "app/chain.py", chain);
  PyModule& routes = add_py_module(index, "app/routes.py",
                                   "def deep() -> C0:\n  pass\n"
                                   "def mid() -> C10:\n  pass\n"
                                   "def base() -> Base:\n  pass\n"
                                   "def sub() -> Sub:\n  pass\n"
                                   "def both(item: Sub) -> Base:\n  pass\n");
  // Just the classes named in the signatures are imported. The rest of the chain has to be
  // resolved from inside app/chain.py, where its fields are written.
  add_py_import(routes, {"Base", "Sub", "C0", "C10"}, "app/chain.py");
  return index;
}

std::optional<Schema> find_schema(const ContractResolution& resolution,
                                  const std::string& key) {
  for (const Schema& schema : testing::produced_schemas(resolution)) {
    // Ids are compared, so callers can pass the readable key.
    if (schema.id == schema_id(key)) return schema;
  }
  return std::nullopt;
}

// The classes a run shares still give each route what it reaches from its
// own start, under its own budget: a class cut short by one route's depth
// is whole for another, and a field read through a subclass keeps where
// that route read it. Routes resolved on several threads at once, in
// different orders, some sharing their readings of the modules' text too,
// match a fresh resolution of each.
TEST(FastApiContractResolver, SharedClassesFollowEachRoute) {
  const PyModuleIndex index = chain_index();
  const std::vector<std::string> handlers = {"deep", "mid", "base", "sub",
                                             "both"};
  // The expected results are made first, on one thread and with nothing shared, so they cannot
  // inherit a mistake from the memo.
  std::vector<ContractResolution> fresh;
  for (const std::string& handler : handlers) {
    fresh.push_back(resolve_fastapi_contract(route_to(handler), index));
  }

  struct Case {
    std::string handler;
    std::string key;
    size_t properties;  // of the schema under `key`
    uint32_t line;      // of its evidence
  };
  const std::vector<Case> cases = {
      // From C0 the budget's depth ends at C63's field; from C10, later.
      {"deep", "pydantic:app/chain.py:C63", 0, 131},
      {"mid", "pydantic:app/chain.py:C63", 1, 131},
      {"base", "pydantic:app/chain.py:Base:tags", 0, 1},
      {"sub", "pydantic:app/chain.py:Base:tags", 0, 3},
      // The body read Base's field through Sub before the response's Base.
      {"both", "pydantic:app/chain.py:Base:tags", 0, 3},
  };
  const std::shared_ptr<PythonSchemaMemo> classes = make_python_schema_memo();
  // The table and the readings are locals that the threads use by reference, so they have to live
  // until the joins below.
  const ModuleTable<PyModule> table(index.modules);
  const FastApiContractShared readings(table);
  // All four slots exist before a thread starts, so the outer vector does not move while threads
  // hold references into it. Each thread writes to its own slot, which needs no lock.
  std::vector<std::vector<ContractResolution>> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    // The thread number is captured by value because the loop changes t while earlier threads are
    // still running.
    threads.emplace_back([&, t] {
      // All four resolvers share the class memo, but just threads 1 and 3 also share the text
      // readings. This runs both set-ups side by side against the same memo.
      FastApiContractResolver resolver(index, classes,
                                       t % 2 == 1 ? &readings : nullptr);
      std::vector<ContractResolution>& out = results[t];
      // The slots are filled out of order, so they must all exist before the first write.
      out.resize(handlers.size());
      for (size_t n = 0; n < handlers.size(); ++n) {
        // Each thread starts elsewhere in the list.
        const size_t i = (n + t) % handlers.size();
        // Results are stored by handler, not by turn, so they line up with fresh. Thread 1, for
        // example, resolves handlers 1, 2, 3, 4 and then 0.
        out[i] = resolver.resolve(route_to(handlers[i]));
      }
    });
  }
  // The results may be read just after all threads are done, and a thread still joinable when
  // destroyed would end the program.
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < handlers.size(); ++i) {
    std::set<std::string> ids;
    const std::vector<Schema> produced = testing::produced_schemas(fresh[i]);
    for (const Schema& schema : produced) ids.insert(schema.id);
    // The set drops repeats, so equal sizes mean no schema was produced twice, for example once
    // among the route's own and once among the shared ones.
    EXPECT_EQ(ids.size(), produced.size()) << handlers[i];
    for (const std::vector<ContractResolution>& run : results) {
      EXPECT_EQ(run[i].contract, fresh[i].contract) << handlers[i];
      EXPECT_EQ(testing::produced_schemas(run[i]), produced) << handlers[i];
      // Diagnostics are compared too, because a budget warning belongs to the route that ran out,
      // not to whichever route met the class first.
      EXPECT_EQ(run[i].diagnostics, fresh[i].diagnostics) << handlers[i];
    }
  }
  for (const Case& c : cases) {
    const size_t i = static_cast<size_t>(
        std::find(handlers.begin(), handlers.end(), c.handler) -
        handlers.begin());
    // One run is enough here, since the loop above has compared all runs with the fresh results.
    const std::optional<Schema> schema = find_schema(results[0][i], c.key);
    ASSERT_TRUE(schema) << c.handler << " " << c.key;
    EXPECT_EQ(schema->properties.size(), c.properties) << c.handler;
    // Both checks guard the reads of evidence[0] and its optional source on the next lines.
    ASSERT_FALSE(schema->evidence.empty());
    ASSERT_TRUE(schema->evidence[0].source);
    EXPECT_EQ(schema->evidence[0].source->line, c.line) << c.handler;
  }
  const auto budget_warned = [](const ContractResolution& resolution) {
    return std::any_of(
        resolution.diagnostics.begin(), resolution.diagnostics.end(),
        [](const Diagnostic& d) { return d.code == "schema-analysis-budget"; });
  };
  // Index 0 is deep, whose 71 classes overrun the budget, and index 1 is mid, whose 61 fit. Both
  // come from one run with a shared memo, so the warning must not spread from one to the other.
  EXPECT_TRUE(budget_warned(results[0][0]));
  EXPECT_FALSE(budget_warned(results[0][1]));
}

}  // namespace
}  // namespace railvane
