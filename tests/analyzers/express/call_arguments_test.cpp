/*
 * Pins how the text of a call argument is read: as a list of handler names, as a final handler, as
 * a route path, or as something that can serve as a handler at all. Most tests pass bare strings,
 * and the path tests add a source text in which constants are looked up. The handler reference
 * test goes further and builds an index of modules, so that imported names can be followed to
 * their declarations. Limits on nesting, array length and constant chains are tested at their
 * exact edges.
 */
#include "analyzers/express/call_arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzers/javascript/index.h"

namespace railvane::express {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Calls are reduced to the name being called and their arguments are ignored, so validate(schema)
// gives validate and not schema. Nested arrays are flattened in source order. Text that begins
// with "function" is taken as inline even inside a longer word, hence nothing for functionalAuth.
TEST(HandlerIdentifiers, FlattensArraysAndSkipsInlineFunctions) {
  EXPECT_THAT(handler_identifiers("[auth, [limit, cache.read()], (r) => r]", 0),
              ElementsAre("auth", "limit", "cache.read"));
  EXPECT_THAT(handler_identifiers("auth.required()", 0),
              ElementsAre("auth.required"));
  EXPECT_THAT(handler_identifiers("validate(schema)", 0),
              ElementsAre("validate"));
  EXPECT_THAT(handler_identifiers("functionalAuth", 0), IsEmpty());
  EXPECT_THAT(handler_identifiers("async (req) => {}", 0), IsEmpty());
  EXPECT_THAT(handler_identifiers("'text'", 0), IsEmpty());
  // \w is Unicode: the identifier runs on through a letter outside ASCII.
  EXPECT_THAT(handler_identifiers("caf\xC3\xA9.x", 0),
              ElementsAre("caf\xC3\xA9.x"));
}

TEST(HandlerIdentifiers, StopsAtDepth32) {
  // Each round wraps the previous text, so d40 sits in the outermost array at depth 1 and a given
  // d<i> at depth 41 - i. That puts d10 at depth 31, the last one read, and d9 at depth 32, which
  // is dropped. The inner array precedes its d<i>, so the deepest surviving name comes first.
  std::string nested = "top";
  for (int i = 1; i <= 40; ++i) {
    nested = "[" + nested + ", d" + std::to_string(i) + "]";
  }
  // Arrays at depth 0..31 are opened; the elements at depth 32 give nothing.
  const std::vector<std::string> ids = handler_identifiers(nested, 0);
  ASSERT_EQ(ids.size(), 31u);
  EXPECT_EQ(ids.front(), "d10");
  EXPECT_EQ(ids.back(), "d40");
}

TEST(HandlerIdentifiers, KeepsTheFirst1000OfAnArray) {
  std::string list = "[";
  for (int i = 0; i < 1200; ++i) list += "h" + std::to_string(i) + ",";
  list += "]";
  const std::vector<std::string> ids = handler_identifiers(list, 0);
  ASSERT_EQ(ids.size(), 1000u);
  // The cut keeps the start of the list: h0 to h999 remain and h1000 to h1199 are dropped.
  EXPECT_EQ(ids.back(), "h999");
}

// At most one of the two lists is filled. An array gives its last identifier alone, so auth is
// missing from the second case; inline text is kept whole apart from the surrounding blanks;
// strings and object literals leave both lists empty.
TEST(ClassifyHandlerArgument, TakesTheLastIdentifierOrTheInlineText) {
  struct Case {
    std::string text;
    std::vector<std::string> symbols;
    std::vector<std::string> inline_handlers;
  };
  const std::vector<Case> cases = {
      {"controllers.users.list", {"controllers.users.list"}, {}},
      {"[auth, handler]", {"handler"}, {}},
      {" async function (req, res) {} ", {}, {"async function (req, res) {}"}},
      {"functionalAuth", {}, {"functionalAuth"}},
      {"(req, res) => res.json([])", {}, {"(req, res) => res.json([])"}},
      {"'text'", {}, {}},
      {"{ a: 1 }", {}, {}},
  };
  for (const Case& c : cases) {
    const HandlerArgument got = classify_handler_argument(c.text);
    EXPECT_EQ(got.handler_symbols, c.symbols) << c.text;
    EXPECT_EQ(got.inline_handlers, c.inline_handlers) << c.text;
  }
}

TEST(ReadRoutePathLiteral, ReadsLiterals) {
  struct Case {
    std::string argument;
    std::optional<std::string> path;
  };
  // Expected paths are in normalized form, with :id written as {id}. A regular expression becomes
  // "/~" plus its body, without flags, and its inner slashes are replaced by a character outside
  // ASCII so that they do not split the path. That expected string is written in two pieces
  // because a hex escape takes in all hex digits that follow, and the "a" of admin is one.
  const std::vector<Case> cases = {
      {R"("/users/:id")", "/users/{id}"},
      {R"("\/a\u0062")", "/ab"},          // JSON escapes
      {R"("/a\'")", std::nullopt},        // not a JSON escape
      {R"('/it\'s/x\/y')", "/it's/x/y"},  // only \' and \/ are decoded
      {R"('/a\n')", "/a/n"},  // a backslash is a separator once normalized
      {"`/plain/:p`", "/plain/{p}"},
      {"`/x/${id}`", std::nullopt},
      {"''", "/"},
      {"'", std::nullopt},
      {"'/open", std::nullopt},
      {R"(/^\/admin\/(\d+)$/i)",
       "/~^\\\xE2\x88\x95"
       "admin\\\xE2\x88\x95(\\d+)$"},
      {"/", std::nullopt},
      {"/abc", std::nullopt},  // no closing slash
      {"42", std::nullopt},
      {"req.path", std::nullopt},
      {"  '/trimmed'  ", "/trimmed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_route_path_literal("", c.argument), c.path) << c.argument;
  }
}

// A concatenation starts and ends with a quote but is computed.
TEST(ReadRoutePathLiteral, ConcatenationIsComputed) {
  // In the last argument the backslash is itself escaped, so the quote after it does close the
  // first literal. A reader that looked back just one character would run on to the final quote
  // and accept the whole text as one string.
  for (const char* argument : {"'/a' + '/b'", "\"/a\" + \"/b\"", "`/a` + `/b`",
                               "'/a' + x + '/b'", R"('/a\\' + '/b')"}) {
    EXPECT_EQ(read_route_path_literal("", argument), std::nullopt) << argument;
  }
  EXPECT_EQ(read_route_path_literal("", R"('/a\\b')"), "/a/b");
}

// A name is followed through const declarations, also when they are exported or carry a type:
// USERS leads to BASE and then to "/api". let and var are refused, since such a variable can be
// reassigned later. The A and B pair must end with no value instead of looping.
TEST(ReadRoutePathLiteral, FollowsConstDeclarations) {
  const std::string source =
      "const BASE = '/api';\n"
      "export const USERS: string = BASE ;\n"
      "let LOOSE = '/loose';\n"
      "var OLD = '/old';\n"
      "const A = B;\nconst B = A;\n"
      "const CALC = prefix + '/x';\n"
      "const REGEX = /^\\/r$/;\n";
  EXPECT_EQ(read_route_path_literal(source, "BASE"), "/api");
  EXPECT_EQ(read_route_path_literal(source, "USERS"), "/api");
  EXPECT_EQ(read_route_path_literal(source, "LOOSE"), std::nullopt);
  EXPECT_EQ(read_route_path_literal(source, "OLD"), std::nullopt);
  EXPECT_EQ(read_route_path_literal(source, "A"), std::nullopt);  // cycle
  EXPECT_EQ(read_route_path_literal(source, "CALC"), std::nullopt);
  EXPECT_EQ(read_route_path_literal(source, "MISSING"), std::nullopt);
  EXPECT_EQ(read_route_path_literal(source, "REGEX"), "/~^\\\xE2\x88\x95r$");
}

TEST(ReadRoutePathLiteral, FollowsAtMost15Constants) {
  // chain(3) gives C1 = C2, C2 = C3, C3 = '/end', so the argument counts the constants visited,
  // including the one that holds the literal.
  auto chain = [](int links) {
    std::string source;
    for (int i = 1; i < links; ++i) {
      source += "const C" + std::to_string(i) + " = C" + std::to_string(i + 1) +
                ";\n";
    }
    source += "const C" + std::to_string(links) + " = '/end';\n";
    return source;
  };
  EXPECT_EQ(read_route_path_literal(chain(15), "C1"), "/end");
  EXPECT_EQ(read_route_path_literal(chain(16), "C1"), std::nullopt);
}

// Leaves the imports empty and gives each module the same path, so callers must set their own path
// before adding a module to an index keyed by it.
JsModule module_with(std::string source) {
  JsModule m;
  m.path = "/root/app.js";
  m.display_path = "app.js";
  m.source = std::move(source);
  return m;
}

TEST(IsHandlerReference, RecognisesHandlersAndRouters) {
  JsModuleIndex index;
  JsModule router =
      module_with("import { Router } from 'express';\nconst r = Router();\n");
  router.path = "/root/routes.js";
  router.imports.push_back(ImportRecord{
      "express", {"Router"}, {{"Router", "Router"}}, std::nullopt, 1});
  JsModule helpers = module_with(
      "export function guard(req, res, next) { next(); }\n"
      "export const NAME = 'x';\n");
  helpers.path = "/root/helpers.js";
  // The path is the key, so path and imports have to be complete before this point; changes made
  // to the local module afterwards would not reach the stored copy.
  index.modules.emplace(router.path, router);
  index.modules.emplace(helpers.path, helpers);

  JsModule app = module_with(
      "function auth(req, res, next) { next(); }\n"
      "let prefix = '/x';\n");
  // The fourth field is the resolved path, which links a local name to a module in the index.
  // helmet has none, so nothing can be looked up for it, while lib is a namespace import that
  // makes lib.guard lead to guard in the helpers module.
  app.imports.push_back(ImportRecord{
      "./routes", {"routes"}, {{"default", "routes"}}, router.path, 1});
  app.imports.push_back(ImportRecord{"./helpers",
                                     {"guard", "NAME"},
                                     {{"NAME", "NAME"}, {"guard", "guard"}},
                                     helpers.path,
                                     2});
  app.imports.push_back(ImportRecord{
      "helmet", {"helmet"}, {{"default", "helmet"}}, std::nullopt, 3});
  app.imports.push_back(
      ImportRecord{"./lib", {"lib"}, {{"*", "lib"}}, helpers.path, 4});

  struct Case {
    std::string text;
    bool expected;
  };
  // An array qualifies when none of its elements fails: the empty one passes, and [auth, prefix]
  // is rejected because of prefix alone. NAME is imported just like guard but is declared as a
  // string, so the declaration decides and not the import.
  const std::vector<Case> cases = {
      {"[]", true},
      {"'/path'", false},
      {"(req, res, next) => next()", true},
      {"function (req, res, next) {}", true},
      {"auth", true},
      {"routes", true},
      {"guard", true},
      {"NAME", false},
      {"lib.guard", true},
      {"helmet()", false},
      {"prefix", false},
      {"[auth, guard]", true},
      {"[auth, prefix]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_handler_reference(app, index, c.text, 0), c.expected)
        << c.text;
  }
}

}  // namespace
}  // namespace railvane::express
