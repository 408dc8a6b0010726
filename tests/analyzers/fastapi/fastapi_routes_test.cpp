// Route assembly over a fixture tree and over generated modules.

#include <gtest/gtest.h>

#include <string>

#include "analyzers/fastapi/dependencies.h"
#include "analyzers/fastapi/fastapi.h"
#include "analyzers/fastapi/file_scan.h"
#include "analyzers/python/reader.h"
#include "support/scan_fixture.h"

namespace railvane {
namespace {

using namespace railvane::testing;
namespace fs = std::filesystem;

PyModuleIndex index_python_tree(const fs::path& root) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".py") {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  PyIndexOptions options;
  options.threads = 2;
  return build_py_module_index(
      root, paths, std::make_shared<const CompiledDependencyRules>(), options);
}

// Include prefixes over three files, a router included twice, a router
// included nowhere, api_route methods, HTTP middleware, Depends chains,
// Annotated and Security parameters, path converters and a Black-style
// signature.
TEST(ScanFastApiRoutes, ShopFixture) {
  const fs::path root = fixture_root("fastapi/shop");
  const PyModuleIndex index = index_python_tree(root);
  expect_golden(scan_json(scan_fastapi_routes(root, index), root),
                root.string() + ".json");
}

// The forms real projects write, each at the path the application serves:
// a settings attribute and a "+" of an f-string constant as prefixes, a
// parenthesised import, `import a.b.c`, an annotated and a subclassed
// router, a mounted application, a router included nowhere, routes on an
// imported router, handlers sharing a name, a decorator over another, and
// a route, an include and a Depends(...) that are only text. Run on the
// folder that holds the package and on the package itself.
TEST(ScanFastApiRoutes, FormsAtTheirRealPaths) {
  struct Row {
    std::string method, path, file;
    uint32_t line;  // of the decorator
    std::string handler;
    uint32_t handler_line;
    bool inferred;
  };
  const std::vector<Row> want = {
      {"POST", "/api/v1/users", "api/users.py", 25, "create", 27, true},
      {"GET", "/api/v1/users/me", "api/users.py", 31, "read", 32, true},
      {"GET", "/api/v1/users/{user_id}", "api/users.py", 19, "read", 20, true},
      {"GET", "/c", "api/routes.py", 11, "computed", 12, false},
      {"GET", "/orphan/x", "orphan.py", 6, "orphan_x", 7, false},
      {"GET", "/sub/ping", "api/mounted.py", 6, "ping", 7, false},
      {"GET", "/v2/base/b/extra", "api/extra.py", 4, "extra", 5, true},
      {"GET", "/v2/base/b/own", "api/base.py", 6, "own", 7, true},
  };
  for (const std::string folder : {"", "shop/"}) {
    SCOPED_TRACE(folder);
    const fs::path root = fs::canonical(fixture_root("fastapi/forms")) / folder;
    const PyModuleIndex index = index_python_tree(root);
    const RouteScan scan = scan_fastapi_routes(root, index);
    const std::string at = folder.empty() ? "shop/" : "";
    std::vector<Row> got;
    for (const DiscoveredRoute& r : scan.routes) {
      const Endpoint& e = r.endpoint;
      std::string file = e.sources[0].file;
      if (file.starts_with(at)) file = file.substr(at.size());
      got.push_back({e.method, e.path, file, e.sources[0].line,
                     r.handler_symbols.empty() ? "" : r.handler_symbols[0],
                     r.handler_line, r.prefix_inferred});
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].path);
      EXPECT_EQ(got[i].method, want[i].method);
      EXPECT_EQ(got[i].path, want[i].path);
      EXPECT_EQ(got[i].file, want[i].file);
      EXPECT_EQ(got[i].line, want[i].line);
      EXPECT_EQ(got[i].handler, want[i].handler);
      EXPECT_EQ(got[i].handler_line, want[i].handler_line);
      EXPECT_EQ(got[i].inferred, want[i].inferred);
    }
    // Depends(get_db) in the parameters, not the one in the comment.
    std::vector<std::string> hints;
    for (const DependencyHint& h : scan.routes[2].dependency_hints)
      hints.push_back(h.name);
    EXPECT_EQ(hints, std::vector<std::string>{"get_db"});

    std::vector<std::string> diagnostics;
    for (const Diagnostic& d : scan.diagnostics) {
      diagnostics.push_back(d.code + " " + d.source->file.substr(at.size()) +
                            ":" + std::to_string(d.source->line));
    }
    EXPECT_EQ(diagnostics, (std::vector<std::string>{
                               "fastapi-dynamic-prefix main.py:16",
                               "fastapi-unreached-router orphan.py:3",
                           }));
    EXPECT_EQ(scan.diagnostics[0].message,
              "Could not resolve the FastAPI prefix get_prefix() in " + at +
                  "main.py; its routes are mapped without it");
  }
}

// Files, def blocks and routes are read in parallel: one worker and many
// give the same scan, on the fixture and on many generated files with
// diagnostics, shared route paths and dependency chains of their own.
TEST(ScanFastApiRoutes, SameScanForAnyThreadCount) {
  const fs::path root = fixture_root("fastapi/shop");
  const PyModuleIndex shop = index_python_tree(root);
  const std::string want = read_text(root.string() + ".json");

  PyModuleIndex generated;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    PyModule module;
    module.path = "/gen/m" + n + ".py";
    module.display_path = "m" + n + ".py";
    module.syntax_ok = i % 4 != 0;
    module.source =
        "router = APIRouter(prefix='/r" + std::to_string(i % 7) +
        "')\n"
        "def inner" +
        n +
        "():\n    pass\n"
        "def outer(x=Depends(inner" +
        n +
        ")):\n    pass\n"
        "@router.get('/items/{item_id}', dependencies=[Depends(outer)])\n"
        "def read():\n    pass\n"
        "@router.get(PATH)\n"
        "def computed():\n    pass\n";
    generated.modules.emplace(module.path, std::move(module));
  }
  const std::string one =
      scan_json(scan_fastapi_routes("/gen", generated, 1), "/gen");
  EXPECT_NE(one.find("fastapi-parse"), std::string::npos);
  EXPECT_NE(one.find("inner59"), std::string::npos);

  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(scan_json(scan_fastapi_routes(root, shop, threads), root), want);
    EXPECT_EQ(
        scan_json(scan_fastapi_routes("/gen", generated, threads), "/gen"),
        one);
  }
}

// A module of generated text, as the index would hold it at /gen/app.py.
PyModule generated_module(std::string source) {
  PyModule module;
  module.path = "/gen/app.py";
  module.display_path = "app.py";
  module.source = std::move(source);
  return module;
}

PyModuleIndex one_module(std::string source) {
  PyModuleIndex index;
  PyModule module = generated_module(std::move(source));
  index.modules.emplace(module.path, std::move(module));
  return index;
}

// A router that includes itself, directly or through another, goes round
// the cycle once, with one warning at the include that closes it.
TEST(ScanFastApiRoutes, IncludeCyclesGoRoundOnce) {
  const RouteScan self = scan_fastapi_routes(
      "/gen", one_module("router = APIRouter()\n"
                         "router.include_router(router, prefix='/x')\n"
                         "@router.get('/leaf')\n"
                         "def leaf():\n"
                         "    pass\n"));
  ASSERT_EQ(self.routes.size(), 2u);
  EXPECT_EQ(self.routes[0].endpoint.path, "/leaf");
  EXPECT_EQ(self.routes[1].endpoint.path, "/x/leaf");
  ASSERT_EQ(self.diagnostics.size(), 1u);
  EXPECT_EQ(self.diagnostics[0].code, "fastapi-include-cycle");
  EXPECT_EQ(self.diagnostics[0].message,
            "Router router reaches itself through include_router in app.py; "
            "the cycle was followed once");
  EXPECT_EQ(self.diagnostics[0].source->line, 2u);

  const RouteScan pair =
      scan_fastapi_routes("/gen", one_module("app = FastAPI()\n"
                                             "a = APIRouter(prefix='/a')\n"
                                             "b = APIRouter(prefix='/b')\n"
                                             "app.include_router(a)\n"
                                             "a.include_router(b)\n"
                                             "b.include_router(a)\n"
                                             "@b.get('/leaf')\n"
                                             "def leaf():\n"
                                             "    pass\n"));
  std::vector<std::string> paths;
  for (const DiscoveredRoute& r : pair.routes) paths.push_back(r.endpoint.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a/b/a/b/leaf", "/a/b/leaf"}));
  ASSERT_EQ(pair.diagnostics.size(), 1u);
  EXPECT_EQ(pair.diagnostics[0].code, "fastapi-include-cycle");
}

// Decorators stacked on one function are read in one pass: each takes the
// def under it without searching the rest of the stack again.
TEST(ScanFastApiRoutes, ManyStackedDecoratorsStayLinear) {
  constexpr int kDecorators = 20000;
  std::string source = "app = FastAPI()\n";
  for (int i = 0; i < kDecorators; ++i)
    source += "@app.get('/x" + std::to_string(i) + "', dependencies=[])\n";
  source += "def handler(db=Depends(get_db)):\n    pass\n";
  const PySyntaxFacts facts = scan_py_syntax(source);
  EXPECT_TRUE(facts.syntax_ok);
  const RouteScan scan = scan_fastapi_routes("/gen", one_module(source));
  ASSERT_EQ(scan.routes.size(), static_cast<size_t>(kDecorators));
  EXPECT_EQ(scan.routes.front().handler_symbols,
            std::vector<std::string>{"handler"});
  EXPECT_EQ(scan.routes.back().handler_line,
            static_cast<uint32_t>(kDecorators + 2));
  EXPECT_EQ(scan.routes.back().dependency_hints.size(), 1u);
}

// Comments inside a decorator split over lines, with quotes and brackets in
// them, and a triple-quoted description: the route and its handler are read.
TEST(ScanFastApiRoutes, CommentsAndLongStringsInDecorators) {
  const PyModuleIndex index = one_module(
      "app = FastAPI()\n"
      "@app.post(\n"
      "    \"/items\",  # the collection's root (\n"
      "    description=\"\"\"Creates one.\n"
      "It's (not) idempotent.\"\"\",\n"
      ")\n"
      "async def create_item(item: Item):\n"
      "    pass\n");
  const RouteScan scan = scan_fastapi_routes("/gen", index);
  ASSERT_EQ(scan.routes.size(), 1u);
  EXPECT_EQ(scan.routes[0].endpoint.path, "/items");
  EXPECT_EQ(scan.routes[0].handler_symbols,
            std::vector<std::string>{"create_item"});
}

// A chain of twenty routers, each including the next under two prefixes,
// would reach a million contexts.
TEST(ScanFastApiRoutes, ContextBudgetWarnsOnce) {
  std::string source;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "r" + std::to_string(i);
    const std::string next = "r" + std::to_string(i + 1);
    source += name + " = APIRouter()\n@" + name + ".get('/" + name +
              "')\ndef h" + std::to_string(i) + "():\n    pass\n";
    if (i + 1 < 20) {
      source += name + ".include_router(" + next + ", prefix='/a')\n" + name +
                ".include_router(" + next + ", prefix='/b')\n";
    }
  }
  const RouteScan scan = scan_fastapi_routes("/gen", one_module(source));
  ASSERT_EQ(scan.diagnostics.size(), 1u);
  EXPECT_EQ(scan.diagnostics[0].code, "fastapi-context-budget");
  EXPECT_EQ(scan.diagnostics[0].message,
            "Stopped expanding FastAPI router includes after 10000 contexts");
  EXPECT_FALSE(scan.diagnostics[0].source);
  EXPECT_EQ(scan.routes.size(), 10000u);
}

TEST(ScanFastApiRoutes, DependencyClosureFollowsFunctions) {
  const PyModuleIndex index = one_module(
      "app = FastAPI()\n"
      "def get_current_user(token=Depends(oauth2_scheme)):\n"
      "    pass\n"
      "@app.get('/me')\n"
      "def me(user=Depends(get_current_user)):\n"
      "    pass\n"
      "@app.post('/items')\n"
      "@app.get('/items')\n"
      "def items():\n"
      "    pass\n");
  const RouteScan scan = scan_fastapi_routes("/gen", index);
  ASSERT_EQ(scan.routes.size(), 3u);
  EXPECT_EQ(scan.routes[0].endpoint.path, "/items");
  EXPECT_EQ(scan.routes[0].endpoint.method, "GET");
  EXPECT_EQ(scan.routes[0].endpoint.sources[0].line, 8u);
  EXPECT_EQ(scan.routes[1].endpoint.method, "POST");
  EXPECT_EQ(scan.routes[1].handler_symbols, std::vector<std::string>{"items"});
  const auto& hints = scan.routes[2].dependency_hints;
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0].name, "get_current_user");
  EXPECT_EQ(hints[0].evidence.detail,
            "FastAPI resolved Depends(get_current_user)");
  EXPECT_EQ(hints[1].name, "oauth2_scheme");
}

TEST(ScanFastApiRoutes, ParseWarningStillScans) {
  PyModuleIndex index =
      one_module("app = FastAPI()\n@app.get('/a')\ndef a(:\n");
  index.modules.begin()->second.syntax_ok = false;
  const RouteScan scan = scan_fastapi_routes("/gen", index);
  ASSERT_EQ(scan.diagnostics.size(), 1u);
  EXPECT_EQ(scan.diagnostics[0].code, "fastapi-parse");
  EXPECT_EQ(scan.diagnostics[0].message,
            "Tree-sitter reported syntax errors in app.py; decorators were "
            "recovered conservatively");
  EXPECT_EQ(scan.routes.size(), 1u);
}

TEST(ScanFastApiFile, Diagnostics) {
  const PyModule module = generated_module(
      "app = FastAPI()\n"
      "@app.get(PATH)\n"
      "def a(): pass\n"
      "@app.get(f'/items/{x}')\n"
      "def b(): pass\n"
      "@app.get(path='/x')\n"
      "def c(): pass\n"
      "@app.api_route('/x', http_methods=['GET'])\n"
      "def d(): pass\n"
      "@app.api_route('/x', methods=METHODS)\n"
      "def e(): pass\n"
      "app.include_router(get_router())\n"
      "@app.middleware('http')\n"
      "@other\n"
      "async def not_recorded(request, call_next): pass\n"
      "@app.middleware( \"http\" )\n"
      "async def timing(request, call_next): pass\n");
  std::vector<Diagnostic> diagnostics;
  const FastApiFileScan scan = scan_fastapi_file(module, diagnostics);
  EXPECT_TRUE(scan.routes.empty());
  std::vector<std::string> got;
  for (const Diagnostic& d : diagnostics) {
    got.push_back(d.code + " " + d.message + " @" +
                  std::to_string(d.source->line));
  }
  const std::vector<std::string> want = {
      "fastapi-dynamic-path Skipped a computed FastAPI route path in app.py @2",
      "fastapi-dynamic-path Skipped a computed FastAPI route path in app.py @4",
      "fastapi-dynamic-path Skipped a computed FastAPI route path in app.py @6",
      "fastapi-dynamic-methods Skipped api_route with computed methods in "
      "app.py @8",
      "fastapi-dynamic-methods Skipped api_route with computed methods in "
      "app.py @10",
      "fastapi-unresolved-router Could not resolve include_router target in "
      "app.py @12",
  };
  EXPECT_EQ(got, want);
  ASSERT_EQ(scan.middleware.size(), 1u);
  const DependencyMap& mw = scan.middleware.at("app");
  ASSERT_EQ(mw.size(), 1u);
  EXPECT_EQ(mw.begin()->first, "timing");
}

// A decorator counts where its "@" is the first thing on its line but
// white space, whatever the white space and wherever its "(" falls.
// A text and what a file scan of it finds, one string per record.
struct LayoutCase {
  const char* source;
  std::vector<std::string> want;
};

TEST(ScanFastApiFile, DecoratorLineLayouts) {
  // Each route as "METHOD path handler".
  const LayoutCase cases[] = {
      {"\n\n  @app.get('/a')\ndef a(): pass\n", {"GET /a a"}},
      {"\t\f@app.post ('/b')\ndef b(): pass\n", {"POST /b b"}},
      {"\xe3\x80\x80@app.put('/c')\ndef c(): pass\n", {"PUT /c c"}},
      {"x = 1 @app.get('/d')\ndef d(): pass\n", {}},
      {"@app.get('/e') ; @app.post('/f')\ndef e(): pass\n", {"GET /e e"}},
      {"@app.get\n(\n'/g')\ndef g(): pass\n", {"GET /g g"}},
      {"@app.get\n@app.post('/h')\ndef h(): pass\n", {"POST /h h"}},
      {"mail@app.get('/i')\ndef i(): pass\n", {}},
      {"@app.get('/j')\r\ndef j(): pass\r\n@app.delete('/k')\r\n"
       "def k(): pass\r\n",
       {"GET /j j", "DELETE /k k"}},
      {"@app.get('/l') # @app.post('/m')\n@ app.get('/n')\ndef l(): pass\n",
       {"GET /l l"}},
      {"@app.get", {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.source);
    const PyModule module =
        generated_module(std::string("app = FastAPI()\n") + c.source);
    std::vector<Diagnostic> diagnostics;
    const FastApiFileScan scan = scan_fastapi_file(module, diagnostics);
    std::vector<std::string> got;
    for (const DecoratedRoute& route : scan.routes) {
      got.push_back(route.methods.front() + " " + route.path + " " +
                    route.handler.value_or("-"));
    }
    EXPECT_EQ(got, c.want);
  }
}

// Router declarations in every layout the pattern reads: found only around
// the constructors' names, they must be those a search of the whole text
// finds, white space outside ASCII included.
TEST(ScanFastApiFile, RouterDeclarationLayouts) {
  // Each router as "name prefix".
  const LayoutCase cases[] = {
      {"router = APIRouter(prefix='/a')\n", {"router /a"}},
      {"router: APIRouter = APIRouter(prefix='/b')\n", {"router /b"}},
      {"app = fastapi . FastAPI()\n", {"app "}},
      {"app = fastapi.\n    FastAPI()\n", {"app "}},
      {"r = APIRouterFactory()\nq = MyAPIRouter()\n", {}},
      {"x = 1\nr =\n\n  APIRouter(prefix='/c')\n", {"r /c"}},
      {"r = \\\n APIRouter()\n", {}},
      {"r =\xc2\xa0"
       "APIRouter(prefix='/d')\n",
       {"r /d"}},
      {"r = fastapi\xe2\x80\x83.APIRouter(prefix='/e')\n", {"r /e"}},
      {"a = APIRouter(prefix='/f'); b = APIRouter(prefix='/g')\n", {"a /f"}},
      {"r = APIRouter  (prefix='/h')  # caf\xc3\xa9\n", {"r /h"}},
      {"    r = APIRouter()\nx == APIRouter()\n", {"r "}},
      {"# r = APIRouter()\ns = 'APIRouter('\nt = APIRouter\n", {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.source);
    const PyModule module = generated_module(c.source);
    std::vector<Diagnostic> diagnostics;
    const FastApiFileScan scan = scan_fastapi_file(module, diagnostics);
    std::vector<std::string> got;
    for (const RouterDeclaration& decl : scan.routers)
      got.push_back(decl.name + " " + decl.prefix);
    EXPECT_EQ(got, c.want);
  }
}

// Decorators past 16 MiB of argument text are skipped with one warning.
TEST(ScanFastApiFile, CallBudgetWarnsOnce) {
  PyModule module = generated_module("");
  const std::string filler(900000, 'a');
  for (int i = 0; i < 20; ++i) {
    module.source += "@app.get('/r" + std::to_string(i) + "', x='" + filler +
                     "')\ndef h():\n    pass\n";
  }
  std::vector<Diagnostic> diagnostics;
  const FastApiFileScan scan = scan_fastapi_file(module, diagnostics);
  EXPECT_EQ(scan.routes.size(), 18u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code, "fastapi-call-budget");
  EXPECT_EQ(diagnostics[0].message,
            "Stopped scanning malformed or oversized FastAPI calls in app.py "
            "after 16777216 bytes of work");
  EXPECT_EQ(diagnostics[0].source->line, 1u);
}

ImportRecord import_of(std::string specifier,
                       std::vector<ImportBinding> bindings,
                       std::optional<fs::path> resolved) {
  ImportRecord record;
  record.specifier = std::move(specifier);
  for (const ImportBinding& b : bindings) record.local_names.push_back(b.local);
  record.bindings = std::move(bindings);
  record.resolved = std::move(resolved);
  return record;
}

TEST(DependsTargets, ResolvesThroughImports) {
  PyModule module;
  module.path = "/gen/app.py";
  module.imports = {
      import_of("deps", {{"get_db", "db"}}, "/gen/deps.py"),
      import_of("deps", {{"*", "deps"}}, "/gen/deps.py"),
      import_of("get_db", {{"*", "get_db"}}, "/gen/get_db.py"),
      import_of("missing", {{"x", "lost"}}, std::nullopt),
  };
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::optional<DependencyTarget>>> want;
  };
  const Case cases[] = {
      {"Depends(db)", {{"db", DependencyTarget{"/gen/deps.py", "get_db"}}}},
      {"Depends( deps.auth.current_user )",
       {{"current_user", DependencyTarget{"/gen/deps.py", "current_user"}}}},
      {"Depends(get_db)",
       {{"get_db", DependencyTarget{"/gen/app.py", "get_db"}}}},
      {"Depends(settings.get_db)", {{"get_db", std::nullopt}}},
      {"Depends(lost)", {{"lost", DependencyTarget{"/gen/app.py", "lost"}}}},
      // The target that sorts last decides a shared name.
      {"Depends(settings.get_db), Depends(get_db)", {{"get_db", std::nullopt}}},
      {"Security(db, scopes=['a']), NotDepends(x), Depends (y)",
       {{"db", DependencyTarget{"/gen/deps.py", "get_db"}},
        {"y", DependencyTarget{"/gen/app.py", "y"}}}},
  };
  for (const Case& c : cases) {
    const DependencyMap got = depends_targets(module, c.text);
    const DependencyMap want(c.want.begin(), c.want.end());
    EXPECT_EQ(got, want) << c.text;
  }
}

TEST(FunctionDependencies, MergesDefsOfOneName) {
  PyModuleIndex index = one_module(
      "class A:\n"
      "    def get(self, a=Depends(first)):\n"
      "        pass\n"
      "def get(\n"
      "    b=Depends(second),\n"
      "):\n"
      "    c = Depends(third)\n");
  const FunctionDependencies functions = function_dependencies(
      index.modules.begin()->second, DependencyAliasTable());
  ASSERT_EQ(functions.size(), 1u);
  const DependencyMap& map = functions.begin()->second;
  std::vector<std::string> names;
  for (const auto& [name, target] : map) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
}  // namespace railvane
