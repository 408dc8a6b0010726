// The JavaScript call-graph tracer over small module trees: what each route
// links, with which confidence and evidence, and where tracing stops.

#include "analyzers/javascript/call_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "analyzers/tracing/call_graph_walk.h"
#include "core/config/config.h"
#include "core/path.h"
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
  void add_rule(DependencyRule rule) { config_.dependency.push_back(rule); }

  JsModuleIndex index() {
    std::sort(paths_.begin(), paths_.end());
    auto compiled = CompiledDependencyRules::compile(config_);
    EXPECT_TRUE(compiled.has_value());
    auto rules = std::make_shared<const CompiledDependencyRules>(
        std::move(compiled).value());
    return build_js_module_index(tree_.root(), paths_, rules);
  }
  fs::path path(const std::string& relative) const {
    return tree_.root() / relative;
  }

  Traced trace(const std::string& handler_file,
               std::vector<std::string> symbols,
               std::vector<std::string> inline_handlers = {}) {
    JsModuleIndex index = this->index();
    ModelBuilder builder("trace");
    add_trace_record(trace_call_graph(*make_js_call_graph_policy(index),
                                      {"ep-1", tree_.root() / handler_file,
                                       symbols, inline_handlers}),
                     builder);
    return describe(std::move(builder).finish());
  }

 private:
  testing::TempTree tree_;
  std::vector<fs::path> paths_;
  RailvaneConfig config_ = default_config();
};

DependencyRule rule(std::string name, DependencyKind kind,
                    std::vector<std::string> globs,
                    std::vector<std::string> packages, bool pin = false) {
  DependencyRule r;
  r.name = std::move(name);
  r.kind = kind;
  r.path_globs = std::move(globs);
  r.packages = std::move(packages);
  r.pin = pin;
  return r;
}

TEST(JsCallGraph, KnownPackageCallsLinkOnceWithEveryCall) {
  Tree tree;
  tree.write("src/h.ts",
             "import axios from \"axios\";\n"
             "export async function handler(req, res) {\n"
             "  await axios.get(\"/a\");\n"
             "  return axios.post(\"/b\");\n"
             "}\n");
  Traced t = tree.trace("src/h.ts", {"handler"});
  EXPECT_THAT(t.dependencies, ElementsAre("HTTP client External axios"));
  EXPECT_THAT(
      t.relations,
      ElementsAre("HTTP client exact:"
                  " call Resolved axios.get() call through the axios package"
                  " @src/h.ts:3:9;"
                  " call Resolved axios.post() call through the axios package"
                  " @src/h.ts:4:10;"));
  EXPECT_THAT(t.diagnostics, IsEmpty());
}

// handler -> service (classified, hop) -> repository (classified, hop) ->
// pg; an unclassified module is only a hop.
TEST(JsCallGraph, LocalModulesAreClassifiedAndFollowed) {
  Tree tree;
  tree.write("src/h.ts",
             "import { listOrders } from \"./services/orders-service\";\n"
             "import { format } from \"./util/format\";\n"
             "export function handler() { return format(listOrders()); }\n");
  tree.write("src/services/orders-service.ts",
             "import * as repo from \"../repositories/orders-repository\";\n"
             "export function listOrders() { return repo.findAll(); }\n");
  tree.write("src/repositories/orders-repository.ts",
             "import { Pool } from \"pg\";\n"
             "const pool = new Pool();\n"
             "export function findAll() { return pool.query(\"q\"); }\n");
  tree.write("src/util/format.ts",
             "import ky from \"ky\";\n"
             "export function format(x) { return ky.post(x); }\n");
  Traced t = tree.trace("src/h.ts", {"handler"});
  EXPECT_THAT(t.dependencies,
              ElementsAre("HTTP client External ky", "Orders Datastore",
                          "Orders Service", "Postgres client Datastore pg"));
  EXPECT_THAT(
      t.relations,
      ElementsAre(
          "HTTP client exact:"
          " call Resolved format() call into local module src/util/format.ts"
          " @src/h.ts:3:36;"
          " call Resolved ky.post() call through the ky package"
          " @src/util/format.ts:2:36;",
          "Orders inferred:"
          " call Resolved listOrders() call into local module"
          " src/services/orders-service.ts @src/h.ts:3:43;"
          " heuristic Resolved repo.findAll() call to local repository module"
          " src/repositories/orders-repository.ts"
          " @src/services/orders-service.ts:2:39;",
          "Orders inferred:"
          " heuristic Resolved listOrders() call to local service module"
          " src/services/orders-service.ts @src/h.ts:3:43;",
          "Postgres client exact:"
          " call Resolved listOrders() call into local module"
          " src/services/orders-service.ts @src/h.ts:3:43;"
          " call Resolved pool.query() call through the pg package"
          " @src/repositories/orders-repository.ts:3:36;"
          " call Resolved repo.findAll() call into local module"
          " src/repositories/orders-repository.ts"
          " @src/services/orders-service.ts:2:39;"));
}

// The alias pattern records `const x = require("x")` as an alias of x to
// require; that alias is the import itself and must not hide it.
TEST(JsCallGraph, CommonJsRequiresBind) {
  Tree tree;
  tree.write("src/h.js",
             "const stripe = require(\"stripe\")(process.env.KEY);\n"
             "const db = require(\"./db/orders-repository\");\n"
             "const { save } = require(\"./db/orders-repository\");\n"
             "function handler() {\n"
             "  stripe.charges.create({});\n"
             "  db.query();\n"
             "  save();\n"
             "}\n");
  tree.write("src/db/orders-repository.js",
             "function query() {}\nfunction save() {}\n"
             "module.exports = { query, save };\n");
  Traced t = tree.trace("src/h.js", {"handler"});
  EXPECT_THAT(t.dependencies,
              ElementsAre("Orders Datastore", "Stripe External stripe"));
  EXPECT_THAT(
      t.relations,
      ElementsAre("Orders inferred:"
                  " heuristic Resolved db.query() call to local repository"
                  " module src/db/orders-repository.js @src/h.js:6:3;"
                  " heuristic Resolved save() call to local repository"
                  " module src/db/orders-repository.js @src/h.js:7:3;",
                  "Stripe exact:"
                  " call Resolved stripe.charges.create() call through the"
                  " stripe package @src/h.js:5:3;"));
}

// An alias named like a binding and visible at the call hides the binding;
// an alias whose target is a binding's local name binds the call with the
// binding's imported name, also for default and namespace imports.
TEST(JsCallGraph, AliasesShadowAndBind) {
  Tree tree;
  tree.write("src/h.ts",
             "import axios from \"axios\";\n"
             "import * as stripe from \"stripe\";\n"
             "import { createClient } from \"redis\";\n"
             "export function shadowed() {\n"
             "  const axios = makeFake();\n"
             "  axios.get();\n"
             "}\n"
             "export function aliased() {\n"
             "  const c = stripe.connect();\n"
             "  c.send();\n"
             "  const r = createClient();\n"
             "  r.get();\n"
             "}\n"
             "export function elsewhere() {\n"
             "  function inner() { const axios = makeFake(); }\n"
             "  axios.get();\n"
             "}\n");
  // Inside `shadowed` the local alias hides the import.
  EXPECT_THAT(tree.trace("src/h.ts", {"shadowed"}).relations, IsEmpty());
  // An alias inside a nested function is not visible at the outer call.
  EXPECT_THAT(tree.trace("src/h.ts", {"elsewhere"}).dependencies,
              ElementsAre("HTTP client External axios"));
  Traced t = tree.trace("src/h.ts", {"aliased"});
  EXPECT_THAT(t.relations,
              ElementsAre("Redis exact:"
                          " call Resolved createClient() call through the"
                          " redis package @src/h.ts:11:13;"
                          " call Resolved r.get() call through the redis"
                          " package @src/h.ts:12:3;",
                          "Stripe exact:"
                          " call Resolved c.send() call through the stripe"
                          " package @src/h.ts:10:3;"
                          " call Resolved stripe.connect() call through the"
                          " stripe package @src/h.ts:9:13;"));
}

TEST(JsCallGraph, DefaultAndNamespaceMembers) {
  Tree tree;
  tree.write("src/h.ts",
             "import db from \"./store/orders-repository\";\n"
             "import * as svc from \"./services/mail-service\";\n"
             "export function handler(name) {\n"
             "  db.query();\n"
             "  db();\n"
             "  svc[name]();\n"
             "  svc();\n"
             "}\n");
  tree.write("src/store/orders-repository.ts",
             "export function query() {}\nexport default function () {}\n");
  tree.write("src/services/mail-service.ts", "export function x() {}\n");
  Traced t = tree.trace("src/h.ts", {"handler"});
  // The default import binds "query" and "default"; the namespace import
  // classifies its module for both calls, hops for neither, and warns once
  // for the computed member.
  EXPECT_THAT(
      t.relations,
      ElementsAre("Mail inferred:"
                  " heuristic Resolved svc() call to local service module"
                  " src/services/mail-service.ts @src/h.ts:6:3;"
                  " heuristic Resolved svc() call to local service module"
                  " src/services/mail-service.ts @src/h.ts:7:3;",
                  "Orders inferred:"
                  " heuristic Resolved db() call to local repository module"
                  " src/store/orders-repository.ts @src/h.ts:5:3;"
                  " heuristic Resolved db.query() call to local repository"
                  " module src/store/orders-repository.ts @src/h.ts:4:3;"));
  EXPECT_THAT(t.diagnostics,
              ElementsAre("dynamic-dependency-call: Could not resolve the "
                          "computed member called through "
                          "./services/mail-service in src/h.ts @src/h.ts:6:3"));
}

// Symbols without a definition: a namespace head forwards the member, a
// named import the name it imports, a re-export its imported name. A named
// re-export wins over a star one that also has the name.
TEST(JsCallGraph, ForwardsThroughImportsAndReExports) {
  Tree tree;
  tree.write("src/routes.ts",
             "import * as users from \"./handlers\";\n"
             "import { remove as drop } from \"./mixed\";\n");
  tree.write("src/handlers/index.ts",
             "export { list as listUsers } from \"./list\";\n");
  tree.write("src/handlers/list.ts",
             "import axios from \"axios\";\n"
             "export function list() { return axios.get(\"/u\"); }\n");
  tree.write("src/mixed/index.ts",
             "export { remove } from \"./remove\";\n"
             "export * from \"./star\";\n");
  tree.write("src/mixed/star.ts",
             "import Stripe from \"stripe\";\n"
             "export function remove() { return Stripe.x(); }\n");
  tree.write("src/mixed/remove.ts",
             "import ky from \"ky\";\n"
             "export function remove() { return ky.delete(); }\n");
  Traced t = tree.trace("src/routes.ts", {"users.listUsers", "drop"});
  EXPECT_THAT(t.relations,
              ElementsAre("HTTP client exact:"
                          " call Resolved axios.get() call through the axios"
                          " package @src/handlers/list.ts:2:33;"
                          " call Resolved ky.delete() call through the ky"
                          " package @src/mixed/remove.ts:2:35;"
                          " import Resolved forwarded symbol drop through"
                          " src/routes.ts @src/routes.ts:2:1;"
                          " import Resolved forwarded symbol listUsers through"
                          " src/handlers/index.ts @src/handlers/index.ts:1:1;"
                          " import Resolved forwarded symbol remove through"
                          " src/mixed/index.ts @src/mixed/index.ts:1:1;"
                          " import Resolved forwarded symbol users.listUsers"
                          " through src/routes.ts @src/routes.ts:1:1;"));
}

// Of several star re-exports, the one whose module has the name leads on.
TEST(JsCallGraph, StarReExportLeadsToTheModuleWithTheName) {
  Tree tree;
  tree.write("src/routes.ts", "import { findUsers } from \"./db\";\n");
  tree.write("src/db/index.ts",
             "export * from \"./pool\";\nexport * from \"./users\";\n");
  tree.write("src/db/pool.ts", "export function connect() {}\n");
  tree.write("src/db/users.ts",
             "import ky from \"ky\";\n"
             "export function findUsers() { return ky.get(); }\n");
  Traced t = tree.trace("src/routes.ts", {"findUsers"});
  EXPECT_THAT(t.relations,
              ElementsAre("HTTP client exact:"
                          " call Resolved ky.get() call through the ky"
                          " package @src/db/users.ts:2:38;"
                          " import Resolved forwarded symbol findUsers through"
                          " src/db/index.ts @src/db/index.ts:2:1;"
                          " import Resolved forwarded symbol findUsers through"
                          " src/routes.ts @src/routes.ts:1:1;"));
}

// Through a barrel of a few stars or of many (whose stars are indexed by
// the names their modules offer), a name leads on through the first star
// whose module has it: one that defines it, one whose default value offers
// every name; a named re-export of it wins over every star.
TEST(JsCallGraph, BarrelOfManyStarsLeadsOnAsOneOfFew) {
  enum class Variant { Defined, DefaultValueFirst, NamedReExport };
  for (size_t stars : {size_t{3}, size_t{20}}) {
    for (Variant variant : {Variant::Defined, Variant::DefaultValueFirst,
                            Variant::NamedReExport}) {
      Tree tree;
      tree.write("src/routes.ts", "import { findUsers } from \"./db\";\n");
      std::string barrel;
      for (size_t i = 0; i + 2 < stars; ++i) {
        barrel += fmt::format("export * from \"./m{}\";\n", i);
        tree.write(fmt::format("src/db/m{}.ts", i),
                   fmt::format("export function filler{}() {{}}\n"
                               "export const findUsersLater = {};\n",
                               i, i));
      }
      // The second-to-last star: a default value, or nothing of the name.
      barrel += "export * from \"./client\";\n";
      tree.write("src/db/client.ts", variant == Variant::DefaultValueFirst
                                         ? "import Stripe from \"stripe\";\n"
                                           "module.exports = Stripe.client();\n"
                                         : "export function other() {}\n");
      barrel += "export * from \"./users\";\n";
      tree.write("src/db/users.ts",
                 "import ky from \"ky\";\n"
                 "export function findUsers() { return ky.get(); }\n");
      if (variant == Variant::NamedReExport) {
        barrel += "export { findUsers } from \"./named\";\n";
        tree.write("src/db/named.ts",
                   "import axios from \"axios\";\n"
                   "export function findUsers() { return axios.get(); }\n");
      }
      tree.write("src/db/index.ts", barrel);
      const size_t line = variant == Variant::Defined             ? stars
                          : variant == Variant::DefaultValueFirst ? stars - 1
                                                                  : stars + 1;
      const std::string through = fmt::format(
          "forwarded symbol findUsers through src/db/index.ts"
          " @src/db/index.ts:{}:1;",
          line);
      const Traced t = tree.trace("src/routes.ts", {"findUsers"});
      ASSERT_EQ(t.relations.size(), 1u) << stars;
      EXPECT_THAT(t.relations[0], ::testing::HasSubstr(through))
          << stars << " stars, variant " << static_cast<int>(variant);
    }
  }
}

// Items run in queue order: forwarded symbols, then local-module hops, then
// local helpers by name (not call order). The first path that reaches a
// symbol keeps its evidence.
TEST(JsCallGraph, FirstPathToASymbolKeepsItsEvidence) {
  Tree tree;
  tree.write("src/h.ts",
             "import { pay, refund } from \"./pay\";\n"
             "import ky from \"ky\";\n"
             "function run() { zeta(); alpha(); refund(); }\n"
             "function zeta() { shared(); }\n"
             "function alpha() { shared(); }\n"
             "function shared() { pay(); ky.get(); }\n");
  tree.write("src/pay.ts",
             "import Stripe from \"stripe\";\n"
             "export function pay() { Stripe.pay(); }\n"
             "export function refund() { Stripe.refund(); pay(); }\n");
  const std::string ky =
      "HTTP client exact:"
      " call Resolved ky.get() call through the ky package @src/h.ts:6:28;"
      " call Resolved local helper call alpha() @src/h.ts:3:26;"
      " call Resolved local helper call shared() @src/h.ts:5:20;";
  // pay() is reached through refund() before the helpers get to it.
  EXPECT_THAT(tree.trace("src/h.ts", {"run"}).relations,
              ElementsAre(ky,
                          "Stripe exact:"
                          " call Resolved Stripe.pay() call through the stripe"
                          " package @src/pay.ts:2:25;"
                          " call Resolved Stripe.refund() call through the"
                          " stripe package @src/pay.ts:3:28;"
                          " call Resolved local helper call pay()"
                          " @src/pay.ts:3:45;"
                          " call Resolved refund() call into local module"
                          " src/pay.ts @src/h.ts:3:35;"));
  // A forwarded handler symbol comes first of all.
  EXPECT_THAT(tree.trace("src/h.ts", {"run", "pay"}).relations,
              ElementsAre(ky,
                          "Stripe exact:"
                          " call Resolved Stripe.pay() call through the stripe"
                          " package @src/pay.ts:2:25;"
                          " call Resolved Stripe.refund() call through the"
                          " stripe package @src/pay.ts:3:28;"
                          " call Resolved refund() call into local module"
                          " src/pay.ts @src/h.ts:3:35;"
                          " import Resolved forwarded symbol pay through"
                          " src/h.ts @src/h.ts:1:1;"));
}

// A scope follows calls of its own function only: calls in callbacks and in
// nested functions are not traced, top-level calls only without handlers.
TEST(JsCallGraph, ScopesKeepToTheirFunction) {
  Tree tree;
  tree.write("src/app.js",
             "const axios = require(\"axios\");\n"
             "const redis = require(\"redis\");\n"
             "redis.connect();\n"
             "app.get(\"/a\", (req, res) => {\n"
             "  req.items.forEach((item) => axios.post(item));\n"
             "  res.json(axios.get(\"/x\"));\n"
             "});\n"
             "app.get(\"/b\", (req, res) => {\n"
             "  setTimeout(() => axios.get(\"/late\"));\n"
             "});\n");
  const std::string first =
      "(req, res) => {\n"
      "  req.items.forEach((item) => axios.post(item));\n"
      "  res.json(axios.get(\"/x\"));\n"
      "}";
  Traced t = tree.trace("src/app.js", {}, {first});
  EXPECT_THAT(t.relations,
              ElementsAre("HTTP client exact:"
                          " call Resolved axios.get() call through the axios"
                          " package @src/app.js:6:12;"));
  EXPECT_THAT(tree.trace("src/app.js", {},
                         {"(req, res) => {\n"
                          "  setTimeout(() => axios.get(\"/late\"));\n"
                          "}"})
                  .relations,
              IsEmpty());
  // No handlers at all: the file's top level, and only it.
  EXPECT_THAT(tree.trace("src/app.js", {}).dependencies,
              ElementsAre("Redis Datastore redis"));
  // A handler that is nowhere defined reaches nothing, not even the file.
  EXPECT_THAT(tree.trace("src/app.js", {"missing"}).dependencies, IsEmpty());
}

// An inline text that occurs twice is traced at its first occurrence.
TEST(JsCallGraph, InlineHandlerAtItsFirstOccurrence) {
  Tree tree;
  tree.write("src/app.js",
             "const axios = require(\"axios\");\n"
             "const go = () => { run(); };\n"
             "function run() { axios.get(); }\n"
             "function other() { const go = () => { run(); }; }\n");
  Traced t = tree.trace("src/app.js", {}, {"() => { run(); }"});
  EXPECT_THAT(t.relations,
              ElementsAre("HTTP client exact:"
                          " call Resolved axios.get() call through the axios"
                          " package @src/app.js:3:18;"
                          " call Resolved local helper call run()"
                          " @src/app.js:2:20;"));
}

TEST(JsCallGraph, ConfiguredRulesOfReachedFiles) {
  Tree tree;
  tree.add_rule(rule("Mail", DependencyKind::External, {"src/mail/**"},
                     {"@acme/mail"}, true));
  tree.add_rule(rule("Audit", DependencyKind::Service, {"src/unused/**"},
                     {"@acme/audit"}));
  tree.write("src/h.ts",
             "import { send } from \"./mail/send\";\n"
             "import { forward } from \"./relay\";\n"
             "export function handler() { send(); }\n");
  tree.write("src/mail/send.ts", "export function send() {}\n");
  // Reached only by forwarding `forward` through it.
  tree.write("src/relay.ts",
             "\n\nimport { audit } from \"@acme/audit\";\n"
             "import \"@acme/mail/setup\";\n"
             "export { forward } from \"./target\";\n");
  tree.write("src/target.ts", "export function forward() {}\n");
  tree.write("src/unused/x.ts", "export function x() {}\n");
  Traced t = tree.trace("src/h.ts", {"handler", "forward"});
  EXPECT_THAT(t.dependencies, ElementsAre("Audit Service @acme/audit",
                                          "Mail External pinned @acme/mail"));
  // Mail matched by path in src/mail/send.ts and by package in src/relay.ts
  // (a later file): the package match wins.
  EXPECT_THAT(t.relations,
              ElementsAre("Audit inferred: configuration Configured package "
                          "match: @acme/audit @src/relay.ts:3:1;",
                          "Mail inferred: configuration Configured package "
                          "match: @acme/mail/setup @src/relay.ts:4:1;"));
}

// Generated handlers that queue far more than the budgets allow: one warning
// each, and the configured rules of what was reached are still linked.
TEST(JsCallGraph, ScopeBudgetStopsTheTrace) {
  Tree tree;
  tree.add_rule(rule("Audit", DependencyKind::Service, {"src/svc.ts"}, {}));
  std::string handler = "import * as svc from \"./svc\";\nfunction run() {\n";
  for (int i = 0; i < 10000; ++i) handler += fmt::format("svc.f{}();\n", i);
  handler += "}\n";
  tree.write("src/h.ts", handler);
  tree.write("src/svc.ts", "export function f0() {}\n");
  Traced t = tree.trace("src/h.ts", {"run"});
  EXPECT_THAT(t.diagnostics,
              ElementsAre("javascript-call-graph-budget: Stopped tracing ep-1 "
                          "after 10000 scopes or 20000 queued edges "
                          "@src/h.ts:1:1"));
  EXPECT_THAT(t.dependencies, ElementsAre("Audit Service"));

  // One symbol fewer stays within the budget.
  Tree small;
  handler = "import * as svc from \"./svc\";\nfunction run() {\n";
  for (int i = 0; i < 9999; ++i) handler += fmt::format("svc.f{}();\n", i);
  handler += "}\n";
  small.write("src/h.ts", handler);
  small.write("src/svc.ts", "export function f0() {}\n");
  EXPECT_THAT(small.trace("src/h.ts", {"run"}).diagnostics, IsEmpty());
}

TEST(JsCallGraph, QueueBudgetDropsEdges) {
  Tree tree;
  std::string handler = "import * as svc from \"./svc\";\nfunction run() {\n";
  for (int i = 0; i < 20001; ++i) handler += "svc.f();\n";
  handler += "}\n";
  tree.write("src/h.ts", handler);
  tree.write("src/svc.ts",
             "import axios from \"axios\";\nexport function f() { axios.get(); "
             "}\n");
  Traced t = tree.trace("src/h.ts", {"run"});
  EXPECT_THAT(t.diagnostics,
              ElementsAre("javascript-call-graph-budget: Stopped tracing ep-1 "
                          "after 10000 scopes or 20000 queued edges "
                          "@src/h.ts:1:1"));
  EXPECT_THAT(t.dependencies, ElementsAre("HTTP client External axios"));

  Tree small;
  handler = "import * as svc from \"./svc\";\nfunction run() {\n";
  for (int i = 0; i < 20000; ++i) handler += "svc.f();\n";
  handler += "}\n";
  small.write("src/h.ts", handler);
  small.write("src/svc.ts", "export function f() {}\n");
  EXPECT_THAT(small.trace("src/h.ts", {"run"}).diagnostics, IsEmpty());
}

// A chain of helpers thousands deep: every hop is evidence of the relation
// (cut by the model's own list budget), and nothing recurses per hop.
TEST(JsCallGraph, DeepHelperChain) {
  Tree tree;
  std::string text = "import axios from \"axios\";\n";
  for (int i = 0; i < 5000; ++i) {
    text += fmt::format("function f{}() {{ f{}(); }}\n", i, i + 1);
  }
  text += "function f5000() { axios.get(); }\n";
  tree.write("src/h.ts", text);
  Traced t = tree.trace("src/h.ts", {"f0"});
  EXPECT_THAT(t.dependencies, ElementsAre("HTTP client External axios"));
  EXPECT_THAT(t.diagnostics,
              ElementsAre(::testing::StartsWith("model-budget-truncated: ")));
}

// A tracer kept for many routes remembers what it searched, never what a
// route reached: each route gives what it gives alone.
TEST(JsCallGraph, SharedTracerMatchesOneTracerPerRoute) {
  Tree tree;
  tree.write("src/app.js",
             "const axios = require(\"axios\");\n"
             "function helper() { axios.get(); }\n"
             "const a = (req, res) => { helper(); res.json(); };\n"
             "const b = (req, res) => { res.json(); };\n");
  const JsModuleIndex index = tree.index();
  const fs::path file = tree.path("src/app.js");
  const std::vector<std::string> none;
  const std::vector<std::string> a = {
      "(req, res) => { helper(); res.json(); }"};
  const std::vector<std::string> b = {"(req, res) => { res.json(); }"};
  ModelBuilder shared_builder("trace");
  const auto shared = make_js_call_graph_policy(index);
  add_trace_record(trace_call_graph(*shared, {"ep-a", file, none, a}),
                   shared_builder);
  add_trace_record(trace_call_graph(*shared, {"ep-b", file, none, b}),
                   shared_builder);
  add_trace_record(trace_call_graph(*shared, {"ep-a", file, none, a}),
                   shared_builder);
  ModelBuilder fresh_builder("trace");
  add_trace_record(trace_call_graph(*make_js_call_graph_policy(index),
                                    {"ep-b", file, none, b}),
                   fresh_builder);
  add_trace_record(trace_call_graph(*make_js_call_graph_policy(index),
                                    {"ep-a", file, none, a}),
                   fresh_builder);
  const ApiMap got = std::move(shared_builder).finish();
  EXPECT_EQ(got, std::move(fresh_builder).finish());
  ASSERT_EQ(got.relations.size(), 1u);
  EXPECT_EQ(got.relations[0].endpoint_id, "ep-a");
}

// Routes reaching the same helpers through different hops, traced by the
// policies of many threads over one shared reading: each route's record is
// the one a fresh policy gives it, its own hops in every relation's
// evidence, whichever route reached a helper first.
TEST(JsCallGraph, RoutesSharingHelpersGiveWhatEachGivesAlone) {
  Tree tree;
  tree.write("src/svc.ts",
             "import axios from \"axios\";\n"
             "import { PrismaClient } from \"@prisma/client\";\n"
             "const db = new PrismaClient();\n"
             "export function save() { db.user.create(); audit(); }\n"
             "function audit() { axios.post(); }\n"
             "export function load() { db.user.findMany(); save(); }\n");
  tree.write("src/index.ts", "export { save, load } from \"./svc\";\n");
  tree.write("src/routes.ts",
             "import * as svc from \"./svc\";\n"
             "import { load } from \"./index\";\n"
             "export function a() { svc.save(); }\n"
             "function local() { svc.load(); }\n"
             "export function b() { local(); }\n"
             "export function c() { load(); }\n"
             "export function d() { a(); c(); }\n");
  const JsModuleIndex index = tree.index();
  const fs::path file = tree.path("src/routes.ts");
  const std::vector<std::string> none;
  const std::vector<std::string> handlers = {"a", "b", "c", "d"};

  auto map_of = [](const TraceRecord& record) {
    ModelBuilder builder("trace");
    add_trace_record(record, builder);
    return std::move(builder).finish();
  };
  std::map<std::string, ApiMap> alone;
  for (const std::string& handler : handlers) {
    alone[handler] =
        map_of(trace_call_graph(*make_js_call_graph_policy(index),
                                {"ep-" + handler, file, {handler}, none}));
  }
  ASSERT_FALSE(alone["d"].relations.empty());

  const JsTraceShared shared(index);
  std::vector<std::map<std::string, ApiMap>> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      const auto policy = make_js_call_graph_policy(index, &shared);
      // Each thread in an order of its own, every route twice.
      for (size_t k = 0; k < 2 * handlers.size(); ++k) {
        const std::string& handler = handlers[(k + t) % handlers.size()];
        got[t][handler] = map_of(trace_call_graph(
            *policy, {"ep-" + handler, file, {handler}, none}));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], alone) << t;
}

// The longest span inside the range wins, and of equally long ones the last.
TEST(JsCallGraph, WidestFunctionInside) {
  const std::vector<Span> spans = {
      {0, 50}, {10, 20}, {12, 30}, {30, 48}, {40, 60}};
  struct Case {
    uint64_t start, end;
    std::optional<Span> want;
  };
  for (const Case& c : std::vector<Case>{
           {0, 100, Span{0, 50}},
           {10, 49, Span{30, 48}},  // as long as {12, 30}, and later
           {10, 31, Span{12, 30}},
           {21, 29, std::nullopt},
       }) {
    EXPECT_EQ(widest_function_inside(spans, c.start, c.end), c.want)
        << c.start << ".." << c.end;
  }
}

}  // namespace
}  // namespace railvane
