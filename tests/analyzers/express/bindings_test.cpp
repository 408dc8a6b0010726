/*
 * Feeds small in-memory modules to find_express_bindings and compares the names it reports as
 * applications and as routers. import_of and module_of build those modules by hand, so the import
 * records are stated by each test and not parsed from the source text. A table fixes which
 * declarations count; after it, one test stresses text full of near-declarations and another pins
 * how far alias resolution goes.
 */
#include "analyzers/express/bindings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/reader.h"

namespace railvane::express {
namespace {

ImportRecord import_of(std::string specifier,
                       std::vector<ImportBinding> bindings) {
  ImportRecord r;
  r.specifier = std::move(specifier);
  // Must run before the move below, which leaves the parameter in an unspecified state.
  for (const ImportBinding& b : bindings) r.local_names.push_back(b.local);
  r.bindings = std::move(bindings);
  return r;
}

JsModule module_of(std::string source, std::vector<ImportRecord> imports) {
  JsModule m;
  m.path = "/root/app.ts";
  m.display_path = "app.ts";
  m.source = std::move(source);
  m.imports = std::move(imports);
  // Scans m.source because the parameter has already been moved from; the spans then refer to the
  // same text the module carries.
  m.comment_spans = scan_js_syntax(m.path, m.source).comment_spans;
  return m;
}

// A binding is the imported name followed by the local one: {"Router", "R"} makes R() a router
// factory, and here the default export is known locally as express.
const ImportRecord kDefaultExpress =
    import_of("express", {{"default", "express"}});

struct Case {
  const char* name;
  std::string source;
  std::vector<ImportRecord> imports;
  std::set<std::string> apps;
  std::set<std::string> routers;
};

// The import records decide what a name means: "renamed Router" has no import statement in its
// source, yet R() gives a router through its record. The direct require cases work the other way
// round, with no records at all. The two result sets may overlap, as x shows, and a declaration
// quoted inside a string still counts.
TEST(FindExpressBindings, Table) {
  const std::vector<Case> cases = {
      {"default import",
       "import express from 'express'; const app = express(); const api = "
       "express.Router();",
       {kDefaultExpress},
       {"app"},
       {"api"}},
      {"typed Router import",
       "import { Router } from \"express\";\nexport const users: Router = "
       "Router();",
       {import_of("express", {{"Router", "Router"}})},
       {},
       {"users"}},
      {"renamed Router",
       "const r = R();",
       {import_of("express", {{"Router", "R"}})},
       {},
       {"r"}},
      {"namespace import",
       "const app = e();\nconst r = e . Router ();",
       {import_of("express", {{"*", "e"}})},
       {"app"},
       {"r"}},
      {"direct requires",
       "const app = require(\"express\")();\nconst r = "
       "require('express').Router();\n"
       "const x = require(\"express\");",
       {},
       {"app"},
       {"r"}},
      {"direct requires spaced, quotes mixed",
       "let a = require( \"express' )\n ( );\nvar r = require('express\" ) "
       ". Router ( );",
       {},
       {"a"},
       {"r"}},
      {"factory alone binds nothing",
       "const express = require('express');",
       {kDefaultExpress},
       {},
       {}},
      {"Router of another name",
       "const api = other.Router();\nconst b = Router.Router();",
       {kDefaultExpress, import_of("express", {{"Router", "Router"}})},
       {},
       {}},
      {"aliases resolved over passes",
       "const c = b;\nconst b = a;\nconst a = express();\nlet server = a\n",
       {kDefaultExpress},
       {"a", "b", "c", "server"},
       {}},
      {"local alias of the module is no factory",
       "const e = express;\nconst app = e();",
       {kDefaultExpress},
       {},
       {}},
      {"both sets",
       "var x = express();\nvar x = express.Router();",
       {kDefaultExpress},
       {"x"},
       {"x"}},
      {"comments bind nothing, strings count",
       "// const app = express();\nconst s = 'const r = express.Router()';\n"
       "/* const b = express(); */ const c = app; // const d = express()",
       {kDefaultExpress},
       {},
       {"r"}},
      {"subpath and other case",
       "const app = express();\nconst r = Express.Router();",
       {import_of("express/lib/router", {{"default", "express"}}),
        import_of("Express", {{"default", "Express"}})},
       {},
       {}},
      {"assignment without keyword",
       "app = express();",
       {kDefaultExpress},
       {},
       {}},
      {"Unicode word boundary",
       "const caf\xC3\xA9"
       "const app = express();",
       {kDefaultExpress},
       {},
       {}},
  };
  for (const Case& c : cases) {
    const ExpressBindings got =
        find_express_bindings(module_of(c.source, c.imports));
    EXPECT_EQ(got.apps, c.apps) << c.name;
    EXPECT_EQ(got.routers, c.routers) << c.name;
  }
}

// Declarations glued to a word character are no declarations; retrying one
// character after each would rescan the rest of the text each time.
TEST(FindExpressBindings, GluedDeclarationsStayLinear) {
  // The loop writes 24000 pieces of 10 characters, so 240000 characters come before the first "=".
  // No time is asserted; a quadratic rescan would show as a very slow run. The name a must stay
  // out of the result because its const follows an x.
  std::string source;
  for (int i = 0; i < 24000; ++i) source += "xconst a: ";
  source += "= express();\nconst b = express();\nconst c = b;\n";
  const ExpressBindings got =
      find_express_bindings(module_of(source, {kDefaultExpress}));
  EXPECT_EQ(got.apps, (std::set<std::string>{"b", "c"}));
}

// A chain of aliases written backwards needs one pass per link.
TEST(FindExpressBindings, StopsAfter64AliasPasses) {
  // Declares the highest name first: chain(2) gives a2 = a1, a1 = a0, a0 = express(). A chain of n
  // links therefore holds n + 1 names.
  auto chain = [](int links) {
    std::string source;
    for (int i = links; i >= 1; --i) {
      source += "const a" + std::to_string(i) + " = a" + std::to_string(i - 1) +
                ";\n";
    }
    return source + "const a0 = express();\n";
  };
  const ExpressBindings within =
      find_express_bindings(module_of(chain(64), {kDefaultExpress}));
  EXPECT_EQ(within.apps.size(), 65u);
  // One link more than the limit: of the 66 names a0 to a65, the last pass reaches a64, and a65 is
  // left unresolved.
  const ExpressBindings beyond =
      find_express_bindings(module_of(chain(65), {kDefaultExpress}));
  EXPECT_EQ(beyond.apps.size(), 65u);
  EXPECT_FALSE(beyond.apps.count("a65"));
}

}  // namespace
}  // namespace railvane::express
