// Handlers as real back ends write them: wrapped in a call, exported the
// CommonJS way, registered after middleware. Each form must reach the lines
// its code calls, through the whole analysis.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/analysis.h"

namespace railvane {
namespace {

using namespace railvane::testing;

using Files = std::vector<std::pair<std::string, std::string>>;

// Written into each test's tree. It names every npm package that the sources below import, and
// both express and next, whichever of the two a case has routes for.
constexpr char kPackage[] = R"({"name": "forms", "dependencies": {
  "express": "4", "next": "14", "zod": "3", "@prisma/client": "5",
  "stripe": "14", "mongoose": "8", "drizzle-orm": "1", "ioredis": "5"}})";

// The usual Next.js singleton, made by a helper and kept on globalThis.
constexpr char kPrismaSingleton[] =
    R"(import { PrismaClient } from "@prisma/client";

const prismaClientSingleton = () =>
  new PrismaClient({ omit: { user: { passwordHash: true } } });

export const prisma = globalThis.prisma ?? prismaClientSingleton();
)";

// The Prisma query sits in the wrapper and not in the handlers, so a route wrapped in
// withWorkspace must show "datastore Prisma" even if its own code never touches the database. The
// query is also one level down, in a function handed to withLogging, and has to be found there.
constexpr char kAuth[] = R"(import { prisma } from "@/lib/prisma";

const withLogging = (fn) => fn;

export const withWorkspace = (handler, options = {}) => {
  return withLogging(async (req) => {
    const workspace = await prisma.workspace.findUnique({ where: { id: 1 } });
    return handler({ req, workspace, searchParams: {} });
  });
};
)";

// Resolves the aliases used by the App Router sources: "@/lib/auth" becomes lib/auth.ts, and
// "@/lib/prisma" becomes the folder lib/prisma with its index.ts. Without this file those imports
// would lead to no local module, and the lines behind them would be lost.
constexpr char kTsconfig[] =
    R"({"compilerOptions": {"baseUrl": ".", "paths": {"@/lib/*": ["lib/*"]}}})";

// Some pages of comment with text past ASCII: longer than a pattern's
// ASCII form is tried on at once.
std::string long_comment() {
  // Gives 200 numbered lines, about 8 KB in UTF-8. The accented letters and the dash take two or
  // three bytes each, so byte offsets and character counts drift apart further with each line.
  std::string out;
  for (int i = 0; i < 200; ++i)
    out += "    // Résumé numéro " + std::to_string(i) + " — déjà vu\n";
  return out;
}

// Every line each endpoint reaches, as "METHOD /path" -> {"kind name"}.
using Lines = std::map<std::string, std::set<std::string>>;

// Turns a map into text that a case can spell out. Relations hold only ids, so the endpoints and
// dependencies are first indexed by id and the relations are then joined through both.
Lines lines_of(const ApiMap& map) {
  std::map<std::string, std::string> endpoints;
  for (const Endpoint& e : map.endpoints)
    endpoints[e.id] = e.method + " " + e.path;
  std::map<std::string, std::string> dependencies;
  for (const Dependency& d : map.dependencies) {
    // The kind is used as an index, so kDependencyKindNames must keep the order of the enum. A
    // Prisma datastore reads "datastore Prisma".
    dependencies[d.id] =
        std::string(kDependencyKindNames[static_cast<size_t>(d.kind)]) + " " +
        d.name;
  }
  Lines out;
  // Enters each endpoint with an empty set, so one that reaches nothing still shows up in the
  // comparison instead of vanishing.
  for (const Endpoint& e : map.endpoints) out[e.method + " " + e.path];
  for (const Relation& r : map.relations) {
    // Several relations to the same kind and name fold into one entry. A relation with an unknown
    // id would add an empty key or name, which no case expects, and so fail the comparison.
    out[endpoints[r.endpoint_id]].insert(dependencies[r.dependency_id]);
  }
  return out;
}

// Each case is a whole small project, analyzed from disk. Its complete result is compared, so an
// endpoint or line too many fails just as a missing one does. Wrappers are expected as middleware
// lines next to the middleware registered before the handler: GET /users in the Express case lists
// ensureAuth, audit and catchAsync.
TEST(HandlerForms, ReachTheLinesTheirCodeCalls) {
  struct Case {
    const char* what;
    // Paths are relative to the root of the case's tree. package.json is left out, as the loop
    // below writes the shared one.
    Files files;
    // Keys carry the path in the map's own form: the Express route "/users/:id" is expected as
    // "GET /users/{id}".
    Lines expected;
  };
  // In the first case the three lines come from three places: withWorkspace from the call around
  // the handler, Prisma from that wrapper's body in lib/auth.ts, and Stripe from the function
  // passed to it. In the long file, POST nests withWorkspace in itself and still shows it once,
  // while PUT nests withÉquipe and shows both. In the CommonJS and Mongoose cases app.js never
  // names the package behind a route; the line is found by following require to what the other
  // module exports.
  const Case cases[] = {
      {"App Router handler wrapped over many lines, options after it",
       {{"tsconfig.json", kTsconfig},
        {"lib/prisma/index.ts", kPrismaSingleton},
        {"lib/auth.ts", kAuth},
        {"app/api/links/route.ts",
         R"(import { withWorkspace } from "@/lib/auth";
import Stripe from "stripe";

export const GET = withWorkspace(
  async ({ workspace, searchParams }) => {
    const stripe = new Stripe("key");
    return stripe.customers.list();
  },
  { requiredPermissions: ["links.read"] },
);
)"}},
       {{"GET /api/links",
         {"middleware withWorkspace", "datastore Prisma", "external Stripe"}}}},
      {"App Router handler passed by name to a wrapper",
       {{"tsconfig.json", kTsconfig},
        {"lib/prisma/index.ts", kPrismaSingleton},
        {"lib/auth.ts", kAuth},
        {"app/api/pay/route.ts", R"(import { withWorkspace } from "@/lib/auth";
import Stripe from "stripe";

async function charge() {
  return new Stripe("key").charges.create();
}

export const POST = withWorkspace(charge);
)"}},
       {{"POST /api/pay",
         {"middleware withWorkspace", "datastore Prisma", "external Stripe"}}}},
      {"App Router handlers of a long file with text past ASCII: an "
       "annotated export, a nested wrapper with spaces around its dot, a "
       "wrapper named past ASCII",
       {{"tsconfig.json", kTsconfig},
        {"lib/prisma/index.ts", kPrismaSingleton},
        {"lib/auth.ts", kAuth},
        {"app/api/links/route.ts",
         "import { withWorkspace } from \"@/lib/auth\";\n"
         "import * as auth from \"@/lib/auth\";\n"
         "import Stripe from \"stripe\";\n\n"
         "async function charge() {\n"
         "  return new Stripe(\"key\").charges.create();\n}\n\n"
         "function withÉquipe(handler) {\n  return handler;\n}\n\n"
         "export const GET: Handler<{ naïve: string }> = withWorkspace(\n"
         "  async ({ workspace }) => {\n" +
             long_comment() +
             "    return new Stripe(\"key\").customers.list();\n"
             "  },\n);\n" +
             long_comment() +
             "export const POST = auth.withWorkspace(auth . withWorkspace(\n"
             "  charge, async () => {\n" +
             long_comment() + "  }));\n" + long_comment() +
             "export const PUT = withWorkspace(withÉquipe(charge, async () => "
             "{\n" +
             long_comment() + "}));\n"}},
       {{"GET /api/links",
         {"middleware withWorkspace", "datastore Prisma", "external Stripe"}},
        {"POST /api/links",
         {"middleware withWorkspace", "datastore Prisma", "external Stripe"}},
        {"PUT /api/links",
         {"middleware withWorkspace", "middleware withÉquipe",
          "datastore Prisma", "external Stripe"}}}},
      {"Express handler wrapped in place, middleware before it; an inline "
       "handler holding a comment",
       {{"src/utils/catchAsync.js",
         "export const catchAsync = (fn) => (req, res, next) => "
         "fn(req, res).catch(next);\n"},
        {"src/db.js",
         "import { drizzle } from \"drizzle-orm\";\n"
         "export const db = drizzle(pool);\n"},
        {"src/app.js", R"(import express from "express";
import { catchAsync } from "./utils/catchAsync";
import { db } from "./db";

const app = express();
function ensureAuth(req, res, next) { next(); }
function audit(req, res, next) { next(); }

app.get("/users", ensureAuth, audit, catchAsync(async (req, res) => {
  res.json(await db.select());
}));
app.get("/plain", ensureAuth, async (req, res) => {
  /* istanbul ignore next */
  res.json(await db.select());
});
)"}},
       {{"GET /plain", {"middleware ensureAuth", "datastore Drizzle"}},
        {"GET /users",
         {"middleware ensureAuth", "middleware audit", "middleware catchAsync",
          "datastore Drizzle"}}}},
      {"CommonJS controllers: exports.x, module.exports.x and an object",
       {{"controllers/payment.js", R"(const Stripe = require("stripe");

exports.postStripe = async (req, res) => {
  res.json(await Stripe.charges.create());
};
)"},
        {"controllers/user.js", R"(const Redis = require("ioredis");
const redis = new Redis("redis://x");

module.exports.getUser = function (req, res) {
  return redis.get(req.params.id);
};
)"},
        {"controllers/post.js", R"(const { prisma } = require("../lib/prisma");

async function listPosts(req, res) {
  res.json(await prisma.post.findMany());
}
module.exports = { listPosts };
)"},
        {"lib/prisma.js",
         "const { PrismaClient } = require(\"@prisma/client\");\n"
         "const prisma = new PrismaClient();\n"
         "module.exports = { prisma };\n"},
        {"app.js", R"(const express = require("express");
const payment = require("./controllers/payment");
const { getUser } = require("./controllers/user");
const posts = require("./controllers/post");

const app = express();
app.post("/pay", payment.postStripe);
app.get("/users/:id", getUser);
app.get("/posts", posts.listPosts);
)"}},
       {{"GET /posts", {"datastore Prisma"}},
        {"GET /users/{id}", {"datastore Redis"}},
        {"POST /pay", {"external Stripe"}}}},
      {"Mongoose models required from their own modules",
       {{"models/User.js", R"(const mongoose = require("mongoose");
const schema = new mongoose.Schema({ name: String });
module.exports = mongoose.model("User", schema);
)"},
        {"models/Session.js", R"(const mongoose = require("mongoose");

const Session = mongoose.model("Session", new mongoose.Schema({}));

module.exports = Session;
)"},
        {"app.js", R"(const express = require("express");
const User = require("./models/User");
const Session = require("./models/Session");

const app = express();
app.get("/users", async (req, res) => {
  res.json(await User.findOne({ name: req.query.name }));
});
app.get("/sessions", async (req, res) => {
  res.json(await Session.find());
});
)"}},
       {{"GET /sessions", {"datastore Mongoose"}},
        {"GET /users", {"datastore Mongoose"}}}},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so no file of an earlier case can add routes to a later one.
    TempDir tmp;
    write_file(tmp.path() / "package.json", kPackage);
    for (const auto& [path, text] : c.files)
      write_file(tmp.path() / path, text);
    auto map = run_analysis(request_for(tmp.path()));
    // Stops the whole test, since the map is dereferenced next; the cases after a failed analysis
    // are then not run.
    ASSERT_TRUE(map.has_value()) << c.what;
    EXPECT_EQ(lines_of(*map), c.expected) << c.what;
  }
}

// The function passed to the wrapper is the handler's body for contracts
// too: a `.parse(searchParams)` on its destructured context is the query.
TEST(HandlerForms, WrappedHandlerKeepsItsQueryContract) {
  // Traces one schema through the wrapper: page is a plain number and becomes a required query
  // parameter, search is optional and becomes one that is not required. The handler reads only
  // page, yet both are expected, because the parameters come from the schema and not from the
  // names taken out of its result.
  TempDir tmp;
  write_file(tmp.path() / "package.json", kPackage);
  // The alias, the wrapper and the Prisma module are the same as in the table above, so the import
  // of "@/lib/auth" leads to a real wrapper here too.
  write_file(tmp.path() / "tsconfig.json", kTsconfig);
  write_file(tmp.path() / "lib/prisma/index.ts", kPrismaSingleton);
  write_file(tmp.path() / "lib/auth.ts", kAuth);
  write_file(tmp.path() / "app/api/links/route.ts",
             R"(import { z } from "zod";
import { withWorkspace } from "@/lib/auth";

const linksQuery = z.object({ page: z.number(), search: z.string().optional() });

export const GET = withWorkspace(
  async ({ workspace, searchParams }) => {
    const { page } = linksQuery.parse(searchParams);
    return Response.json({ page });
  },
  { requiredPermissions: ["links.read"] },
);
)");
  auto map = run_analysis(request_for(tmp.path()));
  ASSERT_TRUE(map.has_value());
  // The size and the contract are asserted, not just expected, because the code below indexes the
  // first endpoint and reads through its optional contract.
  ASSERT_EQ(map->endpoints.size(), 1u);
  ASSERT_TRUE(map->endpoints[0].contract.has_value());
  std::vector<std::pair<std::string, bool>> query;
  // Parameters found in other places are passed over; this test makes no claim about them.
  for (const Parameter& p : map->endpoints[0].contract->request.parameters) {
    if (p.location == ParameterLocation::Query)
      query.emplace_back(p.name, p.required);
  }
  // Compared as a list, so the order counts as well: the parameters come out as the schema
  // declares them.
  EXPECT_EQ(query, (std::vector<std::pair<std::string, bool>>{
                       {"page", true}, {"search", false}}));
}

}  // namespace
}  // namespace railvane
