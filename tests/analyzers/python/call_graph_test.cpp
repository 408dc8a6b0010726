// The Python call-graph tracer over small module trees: how calls bind to
// module and name imports, how handler symbols are forwarded, and where
// tracing stops.

#include "analyzers/python/call_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/config/config.h"
#include "support/temp_tree.h"
#include "support/traced_map.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Traced;

class Tree {
 public:
  void write(const std::string& relative, std::string_view text) {
    paths_.push_back(tree_.write(relative, text));
  }

  PyModuleIndex index() {
    std::sort(paths_.begin(), paths_.end());
    return build_py_module_index(
        tree_.root(), paths_,
        std::make_shared<const CompiledDependencyRules>());
  }
  fs::path path(const std::string& relative) const {
    return tree_.root() / relative;
  }

  Traced trace(const std::string& handler_file,
               std::vector<std::string> symbols,
               std::vector<std::string> inline_handlers = {}) {
    PyModuleIndex index = this->index();
    ModelBuilder builder("trace");
    add_trace_record(trace_call_graph(*make_py_call_graph_policy(index),
                                      {"ep-1", tree_.root() / handler_file,
                                       symbols, inline_handlers}),
                     builder);
    return describe(std::move(builder).finish());
  }

 private:
  testing::TempTree tree_;
  std::vector<fs::path> paths_;
};

// A whole-module import binds the member after the module name; a name
// import binds the name itself, whatever follows it ("default" included).
TEST(PyCallGraph, ModuleAndNameBindings) {
  Tree tree;
  tree.write("app/__init__.py", "");
  tree.write("app/store.py",
             "import redis\n"
             "import httpx\n"
             "def find():\n"
             "    return redis.Redis().get('k')\n"
             "def repo():\n"
             "    return httpx.get('/x')\n"
             "def default():\n"
             "    return httpx.post('/y')\n");
  tree.write("h.py",
             "from app import store\n"
             "from app.store import repo, default\n"
             "def by_module():\n"
             "    store.find()\n"
             "def by_name():\n"
             "    repo.find()\n"
             "def by_default():\n"
             "    default.find()\n"
             "def bare(key):\n"
             "    store()\n"
             "    store[key]()\n");
  struct Case {
    const char* symbol;
    std::vector<std::string> relations;
    std::vector<std::string> diagnostics;
  };
  const Case cases[] = {
      {"by_module",
       // The chained call and its inner call start at one offset and bind
       // the same member: one bound call.
       {"Redis exact:"
        " call Resolved redis.Redis.get() call through the redis package"
        " @app/store.py:4:12;"
        " call Resolved store.find() call into local module app/store.py"
        " @h.py:4:5;"},
       {}},
      {"by_name",
       {"HTTP client exact:"
        " call Resolved httpx.get() call through the httpx package"
        " @app/store.py:6:12;"
        " call Resolved repo.find() call into local module app/store.py"
        " @h.py:6:5;"},
       {}},
      {"by_default",
       {"HTTP client exact:"
        " call Resolved default.find() call into local module app/store.py"
        " @h.py:8:5;"
        " call Resolved httpx.post() call through the httpx package"
        " @app/store.py:8:12;"},
       {}},
      // No member: no hop; a computed one warns.
      {"bare",
       {},
       {"dynamic-dependency-call: Could not resolve the computed member "
        "called through app in h.py @h.py:11:5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    Traced t = tree.trace("h.py", {c.symbol});
    EXPECT_EQ(t.relations, c.relations);
    EXPECT_EQ(t.diagnostics, c.diagnostics);
  }
}

// `import app.store` binds `app`: `app.store.find()` reaches find in
// app/store.py, as `s.find()` does after `import app.store as s`.
TEST(PyCallGraph, DottedModuleImports) {
  Tree tree;
  tree.write("app/__init__.py", "");
  tree.write("app/store.py",
             "import httpx\n"
             "def find():\n"
             "    return httpx.get('/x')\n");
  tree.write("h.py",
             "import app.store\n"
             "import app.store as s\n"
             "def full():\n"
             "    app.store.find()\n"
             "def aliased():\n"
             "    s.find()\n"
             "def elsewhere():\n"
             "    app.other.find()\n");
  for (const char* symbol : {"full", "aliased"}) {
    SCOPED_TRACE(symbol);
    Traced t = tree.trace("h.py", {symbol});
    ASSERT_EQ(t.relations.size(), 1u);
    EXPECT_THAT(t.relations[0],
                ::testing::HasSubstr("call into local module app/store.py"));
  }
  EXPECT_THAT(tree.trace("h.py", {"elsewhere"}).relations, IsEmpty());
}

// A handler symbol without a def block goes through the first import of
// its head that resolved to a file; there is nothing else to try.
TEST(PyCallGraph, ForwardsThroughResolvedImportsOnly) {
  Tree tree;
  tree.write("app/__init__.py", "");
  tree.write("app/services.py",
             "import httpx\n"
             "def get_user():\n"
             "    return httpx.get('/u')\n");
  tree.write("routes.py",
             "from nowhere import services\n"
             "from app import services\n"
             "from nowhere import ghost\n");
  Traced t = tree.trace("routes.py", {"services.get_user"});
  EXPECT_THAT(t.relations,
              ElementsAre("HTTP client exact:"
                          " call Resolved httpx.get() call through the httpx"
                          " package @app/services.py:3:12;"
                          " import Resolved forwarded symbol services.get_user"
                          " through routes.py @routes.py:2:1;"));
  EXPECT_THAT(tree.trace("routes.py", {"ghost"}).dependencies, IsEmpty());
  EXPECT_THAT(tree.trace("routes.py", {"missing"}).dependencies, IsEmpty());
}

// Without handler symbols the module's top level is traced; a handler's
// Black-style signature does not cut its body off.
TEST(PyCallGraph, ModuleLevelAndMultiLineSignatures) {
  Tree tree;
  tree.write("main.py",
             "import redis\n"
             "import httpx\n"
             "cache = redis.Redis()\n"
             "async def handler(\n"
             "    user_id: int,\n"
             "    limit: int = 10,\n"
             ") -> dict:\n"
             "    return await fetch(user_id)\n"
             "async def fetch(user_id):\n"
             "    return httpx.get(f'/u/{user_id}')\n");
  EXPECT_THAT(tree.trace("main.py", {}).dependencies,
              ElementsAre("Redis Datastore redis"));
  EXPECT_THAT(tree.trace("main.py", {"handler"}).relations,
              ElementsAre("HTTP client exact:"
                          " call Resolved httpx.get() call through the httpx"
                          " package @main.py:10:12;"
                          " call Resolved local helper call fetch()"
                          " @main.py:8:18;"));
}

// Inline handler texts are traced where they first occur in the handler
// file, each in its own scope; a text that does not occur adds nothing.
TEST(PyCallGraph, InlineHandlersAtTheirFirstOccurrence) {
  Tree tree;
  tree.write("h.py",
             "import httpx\n"
             "import redis\n"
             "a = lambda: httpx.get('/a')\n"
             "b = lambda: redis.Redis()\n"
             "c = lambda: httpx.get('/a')\n");
  Traced t = tree.trace("h.py", {},
                        {"lambda: httpx.get('/a')", "lambda: redis.Redis()",
                         "lambda: missing()"});
  EXPECT_THAT(t.relations,
              ElementsAre("HTTP client exact:"
                          " call Resolved httpx.get() call through the httpx"
                          " package @h.py:3:13;",
                          "Redis exact:"
                          " call Resolved redis.Redis() call through the redis"
                          " package @h.py:4:13;"));
  EXPECT_THAT(t.diagnostics, IsEmpty());
}

// The scope budget stops the walk at 10000 visited scopes, the queue budget
// drops hops beyond 20000 waiting items; one warning either way.
TEST(PyCallGraph, BudgetWarningAtItsLimits) {
  struct Case {
    const char* why;
    std::string callee;  // "{}" takes the call's number
    int calls;
    bool warns;
  };
  const Case cases[] = {
      {"scopes at the limit", "svc.f{}()", 10000, true},
      {"scopes below it", "svc.f{}()", 9999, false},
      {"queue over the limit", "svc.f()", 20001, true},
      {"queue at it", "svc.f()", 20000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Tree tree;
    std::string handler = "import svc\ndef run():\n";
    for (int i = 0; i < c.calls; ++i) {
      handler += "    " + fmt::format(fmt::runtime(c.callee), i) + "\n";
    }
    tree.write("h.py", handler);
    tree.write("svc.py", "import httpx\ndef f():\n    httpx.get('/')\n");
    Traced t = tree.trace("h.py", {"run"});
    if (c.warns) {
      EXPECT_THAT(t.diagnostics,
                  ElementsAre("python-call-graph-budget: Stopped tracing ep-1 "
                              "after 10000 scopes or 20000 queued edges "
                              "@h.py:1:1"));
    } else {
      EXPECT_THAT(t.diagnostics, IsEmpty());
    }
  }
}

// A tracer kept for many routes gives each route what it gives alone.
TEST(PyCallGraph, SharedTracerMatchesOneTracerPerRoute) {
  Tree tree;
  tree.write("app.py",
             "import httpx\n"
             "def helper():\n"
             "    httpx.get('/')\n"
             "def a():\n"
             "    helper()\n"
             "def b():\n"
             "    pass\n");
  const PyModuleIndex index = tree.index();
  const fs::path file = tree.path("app.py");
  const std::vector<std::string> none;
  ModelBuilder shared_builder("trace");
  const auto shared = make_py_call_graph_policy(index);
  add_trace_record(trace_call_graph(*shared, {"ep-a", file, {"a"}, none}),
                   shared_builder);
  add_trace_record(trace_call_graph(*shared, {"ep-b", file, {"b"}, none}),
                   shared_builder);
  add_trace_record(trace_call_graph(*shared, {"ep-b", file, {"helper"}, none}),
                   shared_builder);
  ModelBuilder fresh_builder("trace");
  add_trace_record(trace_call_graph(*make_py_call_graph_policy(index),
                                    {"ep-b", file, {"helper"}, none}),
                   fresh_builder);
  add_trace_record(trace_call_graph(*make_py_call_graph_policy(index),
                                    {"ep-b", file, {"b"}, none}),
                   fresh_builder);
  add_trace_record(trace_call_graph(*make_py_call_graph_policy(index),
                                    {"ep-a", file, {"a"}, none}),
                   fresh_builder);
  // Tracers of many threads read each module once between them.
  const ModuleTable<PyModule> table(index.modules);
  const PyTraceShared readings(table);
  ModelBuilder threads_builder("trace");
  for (const char* handler : {"helper", "b", "a"}) {
    const std::string endpoint = handler == std::string("a") ? "ep-a" : "ep-b";
    add_trace_record(
        trace_call_graph(*make_py_call_graph_policy(index, &readings),
                         {endpoint, file, {handler}, none}),
        threads_builder);
  }
  const ApiMap fresh = std::move(fresh_builder).finish();
  EXPECT_EQ(std::move(shared_builder).finish(), fresh);
  EXPECT_EQ(std::move(threads_builder).finish(), fresh);
}

}  // namespace
}  // namespace railvane
