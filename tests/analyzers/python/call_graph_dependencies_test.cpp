// The Python tracer follows a route's FastAPI dependencies: the targets of
// Depends(...) in its decorator and parameters and those its dependency
// aliases name, and theirs in turn, each traced like a handler with the
// dependency named in the evidence.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analyzers/python/call_graph.h"
#include "support/temp_tree.h"
#include "support/traced_map.h"

namespace railvane {
namespace {

// Traces one handler as endpoint ep-1 and returns the finished map in the text form the tests
// compare. The handler file is given relative to the tree's root, while the paths are those
// returned by the tree's write calls.
testing::Traced trace(testing::TempTree& tree,
                      std::vector<std::filesystem::path> paths,
                      const std::string& handler_file,
                      const std::string& symbol) {
  // The list was passed by value, so sorting it here leaves the caller's copy alone.
  std::sort(paths.begin(), paths.end());
  const PyModuleIndex index = build_py_module_index(
      tree.root(), paths, std::make_shared<const CompiledDependencyRules>());
  ModelBuilder builder("trace");
  const std::filesystem::path file = tree.root() / handler_file;
  // Named locals stay alive through the trace and the recording of its result, however the target
  // holds them. The empty list means there are no inline handler texts to trace.
  const std::vector<std::string> symbols = {symbol};
  const std::vector<std::string> none;
  // The policy is a temporary that lives to the end of this whole statement, so it is still there
  // while the record is added. No offset is passed, so the def is found by its name.
  add_trace_record(trace_py_route(*make_py_call_graph_policy(index),
                                  {"ep-1", file, symbols, none}),
                   builder);
  return testing::describe(std::move(builder).finish());
}

TEST(PyCallGraphDependencies, DecoratorParametersAndAliases) {
  testing::TempTree tree;
  // The handler's one parameter names only UserDep. Reaching redis from it means following two
  // aliases through three modules: routes.py, app/deps.py and app/db.py.
  std::vector<std::filesystem::path> paths = {
      tree.write("app/__init__.py", ""),
      tree.write("app/db.py",
                 "import redis\n"
                 "def get_cache():\n"
                 "    return redis.Redis()\n"),
      tree.write("app/deps.py",
                 "from typing import Annotated\n"
                 "import httpx\n"
                 "from fastapi import Depends\n"
                 "from app.db import get_cache\n"
                 "def get_client():\n"
                 "    return httpx.Client()\n"
                 "CacheDep = Annotated[object, Depends(get_cache)]\n"
                 "def get_user(cache: CacheDep):\n"
                 "    return cache\n"
                 "UserDep = Annotated[dict, Depends(get_user)]\n"),
      tree.write("routes.py",
                 "from fastapi import Depends\n"
                 "from app.deps import UserDep, get_client\n"
                 "\n"
                 "@router.get(\n"
                 "    '/a',\n"
                 "    dependencies=[Depends(get_client)],\n"
                 ")\n"
                 "def handler(user: UserDep):\n"
                 "    return user\n"
                 "\n"
                 "def plain():\n"
                 "    return 1\n"),
  };
  const testing::Traced t = trace(tree, paths, "routes.py", "handler");
  // The decorator's get_client and the alias chain UserDep -> get_user ->
  // CacheDep -> get_cache are traced; what only the aliases name also
  // becomes the route's middleware.
  const std::vector<std::string> relations = {
      "HTTP client exact: framework Traced through the FastAPI dependency "
      "get_client @app/deps.py:5:1; call Resolved httpx.Client() call through "
      "the httpx package @app/deps.py:6:12;",
      "Redis exact: framework Traced through the FastAPI dependency get_cache "
      "@app/db.py:2:1; call Resolved redis.Redis() call through the redis "
      "package @app/db.py:3:12;",
      "get_cache exact: framework FastAPI resolved Depends(get_cache) "
      "@routes.py:8:1;",
      "get_user exact: framework FastAPI resolved Depends(get_user) "
      "@routes.py:8:1;",
  };
  // The first evidence of each traced dependency points at its def, as in app/deps.py:5:1 for
  // get_client, while the middleware lines point at the handler's def, routes.py:8:1. Since
  // get_user makes no package call, it shows up only as middleware, and get_client, named in the
  // decorator, gets no middleware line here.
  EXPECT_EQ(t.relations, relations);
  EXPECT_TRUE(t.diagnostics.empty());
  // A handler without dependencies reaches nothing more.
  EXPECT_TRUE(trace(tree, paths, "routes.py", "plain").relations.empty());
}

}  // namespace
// Two routers of one module with handlers of one name: each route is traced
// from the def under its own decorator.
TEST(PyCallGraphDependencies, RepeatedHandlerNamesTraceTheirOwnDef) {
  testing::TempTree tree;
  // In Python the second def rebinds the name, but each decorator has already received its own
  // function, so both routes are real. The text is kept in a variable because the offsets below
  // are computed from it.
  const std::string source =
      "import httpx\n"
      "import redis\n"
      "@a.get('/x')\n"
      "def handler():\n"
      "    return redis.Redis()\n"
      "@b.get('/y')\n"
      "def handler():\n"
      "    return httpx.Client()\n";
  const std::filesystem::path file = tree.write("routes.py", source);
  const PyModuleIndex index = build_py_module_index(
      tree.root(), {file}, std::make_shared<const CompiledDependencyRules>());
  const std::vector<std::string> symbols = {"handler"};
  const std::vector<std::string> none;
  // Each call uses a new builder and a new policy over the same index, so the offset is the only
  // thing that differs between results. Dependency names are enough to tell the defs apart, as one
  // calls redis and the other httpx.
  auto lines = [&](std::optional<uint64_t> offset) {
    ModelBuilder builder("trace");
    add_trace_record(trace_py_route(*make_py_call_graph_policy(index),
                                    {"ep-1", file, symbols, none}, offset),
                     builder);
    std::vector<std::string> names;
    for (const Dependency& d : std::move(builder).finish().dependencies)
      names.push_back(d.name);
    return names;
  };
  // Offsets are in bytes and point at the def keyword, not at the decorator above it: 39 for the
  // first def and 92 for the second.
  const uint64_t first = source.find("def handler");
  // Starting one byte further on keeps the search from finding the first def again.
  const uint64_t second = source.find("def handler", first + 1);
  // With no offset the name alone decides, and the first def in the file is taken.
  EXPECT_EQ(lines(std::nullopt), std::vector<std::string>{"Redis"});
  EXPECT_EQ(lines(first), std::vector<std::string>{"Redis"});
  // Comparing the whole list also shows that nothing from the first def leaks into the second
  // route.
  EXPECT_EQ(lines(second), std::vector<std::string>{"HTTP client"});
}

}  // namespace railvane
