// Contracts of routes from the Zod validations in their handlers.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analyzers/contracts/zod/parse_calls.h"
#include "analyzers/contracts/zod/schema.h"
#include "analyzers/contracts/zod/zod.h"
#include "core/path.h"
#include "zod_test_support.h"

namespace railvane {
namespace {

using namespace railvane::testing;

// Evidence and diagnostics point to this route source, not to the position of the validation call,
// so the expected values below reuse it unchanged.
const SourceLocation kRoute{"app/users/route.ts", 4, 1};

// The source stays `kRoute` even when `display` names another module; only the handler file
// follows `display`. Both lists are taken by value and moved into the route.
DiscoveredRoute route_in(const std::string& display,
                         std::vector<std::string> symbols,
                         std::vector<std::string> inline_handlers = {}) {
  DiscoveredRoute route;
  route.endpoint.sources.push_back(kRoute);
  route.handler_file = module_path(display);
  route.handler_symbols = std::move(symbols);
  route.inline_handlers = std::move(inline_handlers);
  return route;
}

// One module holding the schemas and an inline handler.
ContractResolution resolve(const std::string& declarations,
                           const std::string& handler) {
  // The handler text is passed inline and is not part of the module. Its schema names are still
  // looked up in the module at the route's handler file, so the path added here and the one given
  // to `route_in` must agree.
  JsModuleIndex index;
  add_module(index, "app/users/route.ts", declarations);
  return resolve_zod_contract(route_in("app/users/route.ts", {}, {handler}),
                              index);
}

// `call` is the last name of the receiver with the method, such as "User.parse", without
// arguments. Tests compare whole evidence values, so a changed wording fails them.
Evidence validates(const std::string& call) {
  return Evidence::make(EvidenceKind::Call,
                        "Handler validates data with " + call, kRoute);
}

TEST(ZodParseCalls, LocationOfTheValidatedData) {
  // Each text must hold exactly one validation call, since the loop below reads only the first.
  // Calls such as `request.json()` or `wrap(...)` may stand beside it because they are not
  // validation methods.
  struct Case {
    std::string text;
    ZodParseLocation location;
  } cases[] = {
      {"return NextResponse.json(Out.parse(row))",
       ZodParseLocation::ResponseBody},
      {"res.status(201).json(User.parse(user))",
       ZodParseLocation::ResponseBody},
      {"const b = Body.parse(await request.json())",
       ZodParseLocation::JsonBody},
      {"const b = Body.safeParse(req.body)", ZodParseLocation::JsonBody},
      {"Query.parse(req.query)", ZodParseLocation::QueryString},
      {"Q.parse(Object.fromEntries(url.searchParams))",
       ZodParseLocation::QueryString},
      {"Params.parse(req.params)", ZodParseLocation::PathParameters},
      {"Schema.parse(data)", ZodParseLocation::Unrecognized},
      // The statement starts after the last ";" or line feed.
      {"res.json(x);\nconst p = P.parse(req.params)",
       ZodParseLocation::PathParameters},
      // The first test that holds wins.
      {"res.json(B.parse(req.body))", ZodParseLocation::ResponseBody},
      {"B.parse({ ...req.query, ...req.params })",
       ZodParseLocation::QueryString},
      // A response call laid out over lines reads as on one line.
      {"return NextResponse.json(\n  Out.parse(await req.json()),\n  { "
       "status: 201 })",
       ZodParseLocation::ResponseBody},
      {"res\n  .status(201)\n  .json(\n    Out.parse(x))",
       ZodParseLocation::ResponseBody},
      {"return NextResponse.json(\n  await wrap(Out.parse(x)))",
       ZodParseLocation::Unrecognized},
      // A local read from the request stands for what it was read from.
      {"const json = await request.json();\nconst b = B.parse(json)",
       ZodParseLocation::JsonBody},
      {"const body = await req.json().catch(() => "
       "({}));\nB.safeParseAsync(body)",
       ZodParseLocation::JsonBody},
      {"const { body } = req;\nB.parse(body)", ZodParseLocation::JsonBody},
      {"const { body: input } = ctx.request;\nB.parse(input)",
       ZodParseLocation::JsonBody},
      {"const q = req.query;\nQ.parse(q)", ZodParseLocation::QueryString},
      {"const params = await context.params;\nP.parse(params)",
       ZodParseLocation::PathParameters},
      {"const { searchParams } = new URL(req.url);\nQ.parse(searchParams)",
       ZodParseLocation::QueryString},
      // JSON fetched from elsewhere, or a local declared after the call, is
      // no request body.
      {"const data = await response.json();\nB.parse(data)",
       ZodParseLocation::Unrecognized},
      {"B.parse(json);\nconst json = await request.json()",
       ZodParseLocation::Unrecognized},
      {"const json = await request.json();\nB.parse(json.items)",
       ZodParseLocation::Unrecognized},
  };
  // The size is asserted before `calls[0]` is read; a text that yields no call would otherwise
  // index an empty vector. A failure here ends the test, while a wrong location lets the other
  // texts run.
  for (const Case& c : cases) {
    const std::vector<ZodParseCall> calls = read_zod_parse_calls(c.text);
    ASSERT_EQ(calls.size(), 1u) << c.text;
    EXPECT_EQ(calls[0].location, c.location) << c.text;
  }
}

TEST(ZodParseCalls, NamesMethodsAndUnclosedCalls) {
  // Offsets point to the last name of the receiver: "schemas." takes 8 bytes, so User is at 8. The
  // first statement with its "; " takes 23, which places X. The quoted ")" in X's argument must
  // not close the call. `z.object({})` ends in a bracket, so it gives no name to report.
  const std::string text =
      "schemas.User.parse(a); X . safeParse ( ')' ); JSON.parse(s); "
      "z.object({}).parse(b); Y.parseAsync(c); W.safeParseAsync(d); "
      "V.parseJSON(e); Last.parse(";
  std::vector<std::string> found;
  for (const ZodParseCall& call : read_zod_parse_calls(text)) {
    found.push_back(call.name + "." + call.method + "@" +
                    std::to_string(call.offset));
  }
  // JSON.parse is reported like a schema call, because this reader looks only at the form of a
  // call and does not know which names are schemas. `parseJSON` is not one of the methods, and
  // `Last.parse(` never closes, so neither appears.
  EXPECT_EQ(found, (std::vector<std::string>{"User.parse@8", "X.safeParse@23",
                                             "JSON.parse@46", "Y.parseAsync@84",
                                             "W.safeParseAsync@101"}));
}

// Offsets are counted in bytes: é takes two, so in "ab é.parse(x); Z.parse(y)" the name Z starts
// at 16, not 15. Method names must match whole, which rules out `parseAsyncX`, `unsafeParse` and
// `sparse`.
TEST(ZodParseCalls, CallsAcrossLayoutsAndNameForms) {
  // The call's name runs back over white space and one "."; a name the
  // pattern cannot start, or text outside ASCII next to it, is the
  // pattern's to decide.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Schema\n  .parse(x)", {"Schema.parse@0"}},
      {"a.parse.parse(x)", {"parse.parse@2"}},
      {"1x.parse(y)", {}},
      {"$x.parse(a)", {"x.parse@1"}},
      {"ab \u00e9.parse(x); Z.parse(y)", {"Z.parse@16"}},
      {"\u00e9; V . parse (u)", {"V.parse@4"}},
      {"Q.parseAsync (x) ; R.safeParseAsync\n(y)",
       {"Q.parseAsync@0", "R.safeParseAsync@19"}},
      {"S.parseAsyncX(z); T.unsafeParse(w); U.sparse(v)", {}},
  };
  // Comparing the complete list makes an extra call fail as well as a missing one, which the cases
  // with an empty expectation depend on.
  for (const auto& [text, expected] : cases) {
    std::vector<std::string> found;
    for (const ZodParseCall& call : read_zod_parse_calls(text)) {
      found.push_back(call.name + "." + call.method + "@" +
                      std::to_string(call.offset));
    }
    EXPECT_EQ(found, expected) << text;
  }
}

// Status detection reads only the text around the validation and falls back to "200" when no
// usable status is there. Values such as 600 are refused, and 2010 is not cut down to 201.
TEST(ZodParseCalls, ResponseStatusWindow) {
  // The window edges are exact. ".status(400)" is 12 bytes, so with 148 spaces it just fits in
  // 160; one more space cuts off its leading dot. On the other side, 10 bytes of call, 219 spaces
  // and 11 bytes of "status: 202" make 240; one more space pushes the last digit out.
  struct Case {
    std::string before;
    std::string after;
    std::string status;
  } cases[] = {
      {"res.status(404).json(", "ErrorBody.parse(e))", "404"},
      {"return Response.json(", "Out.parse(x))", "200"},
      {"return NextResponse.json(", "User.parse(row), { status: 201 })", "201"},
      // A .status() call after the validation does not count.
      {"res.json(", "A.parse(x)); res.status(500)", "200"},
      {"res.status( 301 ).json(", "A.parse(x))", "301"},
      {"res.status(600).json(", "A.parse(x))", "200"},
      {"return json(", "A.parse(x), { status: 2010 })", "200"},
      // 160 bytes before, 240 after.
      {".status(400)" + std::string(148, ' '), "A.parse(x)", "400"},
      {".status(400)" + std::string(149, ' '), "A.parse(x)", "200"},
      {"", "A.parse(x)" + std::string(219, ' ') + "status: 202", "202"},
      {"", "A.parse(x)" + std::string(220, ' ') + "status: 202", "200"},
      // A window edge inside a multi-byte character moves back.
      {"é" + std::string(159, ' '), "A.parse(x) status: 203", "203"},
  };
  for (const Case& c : cases) {
    const std::string text = c.before + c.after;
    // The length of `before` is the offset where the validation starts. In the é case that is 161,
    // so the window would start at byte 1, in the middle of the character, and moves back to 0.
    EXPECT_EQ(response_status(text, c.before.size()), c.status) << text;
  }
}

TEST(ZodContract, NextRouteBodyAndResponse) {
  JsModuleIndex index;
  add_module(index, "app/users/route.ts",
             "import { NextResponse } from 'next/server';\n"
             "const CreateUser = z.object({ name: z.string().min(1) });\n"
             "const User = z.object({ id: z.string().uuid(), name: z.string() "
             "});\n"
             "export async function POST(req) {\n"
             "  const body = CreateUser.parse(await req.json());\n"
             "  const row = await save(body);\n"
             "  return NextResponse.json(User.parse(row), { status: 201 });\n"
             "}\n");
  // The handler is found by its exported name in the module text, so the parse calls are read from
  // the function body and not from an inline handler.
  const ContractResolution r =
      resolve_zod_contract(route_in("app/users/route.ts", {"POST"}), index);
  ASSERT_TRUE(r.contract);
  // Named schemas are keyed as "zod:", the module path and the constant's name, so schemas with
  // the same name in different modules get different keys.
  const std::string create = schema_id("zod:app/users/route.ts:CreateUser");
  const std::string user = schema_id("zod:app/users/route.ts:User");
  EXPECT_EQ(r.contract->confidence, Confidence::Exact);
  // The final value of a content is true for a request body and false for a response, as the check
  // on the 201 response below shows.
  EXPECT_EQ(r.contract->request.bodies,
            (std::vector<Content>{{"application/json", create, true}}));
  EXPECT_TRUE(r.contract->request.parameters.empty());
  EXPECT_EQ(r.contract->responses,
            (std::vector<Response>{
                {"201", {Content{"application/json", user, false}}}}));
  // One entry for each validation, in the order of the text. `save(body)` uses validated data but
  // is not a validation itself, so it leaves none.
  EXPECT_EQ(r.contract->evidence,
            (std::vector<Evidence>{validates("CreateUser.parse"),
                                   validates("User.parse")}));
  // Properties have schemas of their own: CreateUser and its name make two, User with its id and
  // name three.
  EXPECT_EQ(r.schemas.size(), 5u);
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(ZodContract, QueryAndPathParameters) {
  // Query is validated twice and Empty has no properties. The repeat must not list `page` and `q`
  // again, and Empty must add nothing to the parameters.
  const ContractResolution r = resolve(
      "const Query = z.object({ page: z.string().optional(), q: z.string() "
      "});\n"
      "const Params = z.object({ id: z.string() });\n"
      "const Empty = z.object({});\n",
      "(req, res) => { const q = Query.safeParse(req.query); "
      "const p = Params.parse(req.params); Query.parse(req.query); "
      "Empty.parse(req.params); }");
  ASSERT_TRUE(r.contract);
  // A property's schema key extends the key of its object with ":property:" and the property name,
  // so `page` is found under Query's key.
  const std::string query = "zod:app/users/route.ts:Query";
  const std::string params = "zod:app/users/route.ts:Params";
  // Parameters follow the order of the validations and, within a schema, the order of its
  // properties. `page` is optional in the schema, which makes the parameter not required.
  EXPECT_EQ(r.contract->request.parameters,
            (std::vector<Parameter>{
                {"page", ParameterLocation::Query, false,
                 schema_id(query + ":property:page")},
                {"q", ParameterLocation::Query, true,
                 schema_id(query + ":property:q")},
                {"id", ParameterLocation::Path, true,
                 schema_id(params + ":property:id")},
            }));
  // A schema without properties still leaves its evidence.
  EXPECT_EQ(r.contract->evidence,
            (std::vector<Evidence>{
                validates("Query.safeParse"), validates("Params.parse"),
                validates("Query.parse"), validates("Empty.parse")}));
}

TEST(ZodContract, ResponsesKeepStatusAndSchema) {
  // The two Out validations share status and schema and become one response. The third call has
  // `.status(404)` within reach after it, but such a call counts only when it stands before the
  // validation, so its status stays 200.
  const ContractResolution r = resolve(
      "const ErrorBody = z.object({ message: z.string() });\n"
      "const Out = z.string();\n",
      "(req, res) => { res.json(Out.parse(x));\n"
      "res.json(Out.parse(y));\nres.json(ErrorBody.parse(y));\n"
      "if (!x) return res.status(404).json(ErrorBody.parse(e)); }");
  ASSERT_TRUE(r.contract);
  const std::string error = schema_id("zod:app/users/route.ts:ErrorBody");
  const std::string out = schema_id("zod:app/users/route.ts:Out");
  // A second schema under the same status becomes a separate response entry and is not added to
  // the contents of the first, so "200" appears twice.
  EXPECT_EQ(r.contract->responses,
            (std::vector<Response>{
                {"200", {Content{"application/json", out, false}}},
                {"200", {Content{"application/json", error, false}}},
                {"404", {Content{"application/json", error, false}}},
            }));
  // Merging touches the responses only: four validations leave four pieces of evidence for three
  // responses.
  EXPECT_EQ(r.contract->evidence.size(), 4u);
}

TEST(ZodContract, UnrecognizedAndUnknownCallsRecordNoContract) {
  // Each call lacks something different: `Schema.parse(data)` has a schema but no known location,
  // `Missing` has a location but no declaration, and the inline object has no name to look up.
  const ContractResolution r =
      resolve("const Schema = z.object({ a: z.string() });\n",
              "(req, res) => { Schema.parse(data); Missing.parse(req.body); "
              "z.object({ a: z.string() }).parse(req.body); }");
  // With nothing recorded there is no contract at all, instead of an empty one.
  EXPECT_FALSE(r.contract);
  // The object and its property `a` make two. Conversion runs before the location is judged, so
  // schemas can be present without a contract.
  EXPECT_EQ(r.schemas.size(), 2u);  // converted all the same
  EXPECT_TRUE(r.diagnostics.empty());

  const ContractResolution nothing = resolve("", "(req, res) => res.json(1)");
  EXPECT_FALSE(nothing.contract);
  EXPECT_TRUE(nothing.schemas.empty());
  EXPECT_TRUE(nothing.diagnostics.empty());
}

TEST(ZodContract, MemberReceiverIsLookedUpByItsLastName) {
  // Nothing declares `schemas`. The call reader keeps only the last name before the method, so
  // User is looked up in the module directly and the evidence does not mention the qualifier.
  const ContractResolution r = resolve("const User = z.string();\n",
                                       "(req) => schemas.User.parse(req.body)");
  ASSERT_TRUE(r.contract);
  EXPECT_EQ(r.contract->evidence,
            (std::vector<Evidence>{validates("User.parse")}));
}

TEST(ZodContract, ImportedSchemaIsKeyedByItsModule) {
  JsModuleIndex index;
  JsModule& route = add_module(
      index, "app/users/route.ts",
      "import { CreateUser } from '../schemas';\n"
      "export function POST(req) { return CreateUser.parse(req.body); }\n");
  // Links the name to its target file, which is where '../schemas' leads from app/users. The
  // import line in the text alone does not set up this link in a module index built by hand.
  add_import(route, {"CreateUser"}, "app/schemas.ts");
  add_module(index, "app/schemas.ts",
             "export const CreateUser = z.object({ name: z.string() });\n");
  const ContractResolution r =
      resolve_zod_contract(route_in("app/users/route.ts", {"POST"}), index);
  ASSERT_TRUE(r.contract);
  // The key names app/schemas.ts, where the constant is declared, and not the route that uses it,
  // so routes importing the same schema agree on its id.
  EXPECT_EQ(r.contract->request.bodies,
            (std::vector<Content>{{"application/json",
                                   schema_id("zod:app/schemas.ts:CreateUser"),
                                   true}}));
  // Guards the call to `back()`, which needs a schema to be there. The object stands last because
  // its property schemas are stored before it.
  ASSERT_FALSE(r.schemas.empty());
  EXPECT_EQ(r.schemas.back().name, "CreateUser");
}

TEST(ZodContract, RuntimeTransformsWarnPerCall) {
  // The transform sits on a property, one level below the schema that is validated, and must still
  // be noticed for both calls.
  const ContractResolution r =
      resolve("const Body = z.object({ n: z.string().transform(Number) });\n",
              "(req) => { Body.parse(req.body); Body.safeParse(req.body); }");
  ASSERT_TRUE(r.contract);
  // A runtime transform lowers the contract from Exact to Inferred, since the data after it is not
  // described by the schema.
  EXPECT_EQ(r.contract->confidence, Confidence::Inferred);
  Diagnostic warning;
  warning.code = "schema-runtime-transform";
  warning.severity = Severity::Warning;
  warning.message = "Zod runtime transforms for Body are not simulated";
  warning.source = kRoute;
  // Two equal warnings are expected: they are given for each call and not merged by schema, even
  // though both concern Body.
  EXPECT_EQ(r.diagnostics, (std::vector<Diagnostic>{warning, warning}));
  // The object itself is exact; only its transformed property is not.
  EXPECT_EQ(r.schemas.back().confidence, Confidence::Exact);
}

TEST(ZodContract, HandlerTextsInOrder) {
  JsModuleIndex index;
  add_module(index, "app/users/route.ts",
             "const A = z.string();\nconst B = z.number();\n"
             "function named(req) { return A.parse(req.body); }\n");
  // Symbols are read before inline handlers, and a symbol without a definition is passed over
  // without ending the search. "missing" leaves nothing, `named` gives A and the inline text gives
  // B.
  const ContractResolution r =
      resolve_zod_contract(route_in("app/users/route.ts", {"missing", "named"},
                                    {"(req) => B.parse(req.body)"}),
                           index);
  ASSERT_TRUE(r.contract);
  EXPECT_EQ(
      r.contract->evidence,
      (std::vector<Evidence>{validates("A.parse"), validates("B.parse")}));

  // No handler text, or no module: nothing at all.
  EXPECT_FALSE(
      resolve_zod_contract(route_in("app/users/route.ts", {"gone"}), index)
          .contract);
  // The inline handler is complete, but "other.ts" is not in the index. Without a module there is
  // nowhere to look up A, so the text alone yields no contract.
  EXPECT_FALSE(resolve_zod_contract(
                   route_in("other.ts", {}, {"(r) => A.parse(r.body)"}), index)
                   .contract);
}

// Every validation is a conversion call: the 10001st of a route stops.
TEST(ZodContract, StepBudgetPerRoute) {
  // Runs once exactly at the limit and once a single call past it, so a bound that is off by one
  // in either direction fails.
  for (uint64_t calls : {kZodMaxSteps, kZodMaxSteps + 1}) {
    std::string handler = "(req) => {";
    // `A` is a plain string schema with nothing nested, so one validation costs one step and the
    // number of calls equals the number of steps.
    for (uint64_t i = 0; i < calls; ++i) handler += " A.parse(req.body);";
    handler += " }";
    const ContractResolution r = resolve("const A = z.string();\n", handler);
    ASSERT_TRUE(r.contract);
    // Evidence is kept for each repeated call, which makes it a count of the validations that were
    // processed. One call over the limit leaves it at the limit, and the contract gathered so far
    // survives.
    EXPECT_EQ(r.contract->evidence.size(), std::min(calls, kZodMaxSteps));
    if (calls <= kZodMaxSteps) {
      EXPECT_TRUE(r.diagnostics.empty());
    } else {
      // Running out of steps is reported once for the route. The size is asserted first because
      // the next lines read the first diagnostic.
      ASSERT_EQ(r.diagnostics.size(), 1u);
      EXPECT_EQ(r.diagnostics[0].code, "schema-analysis-budget");
      EXPECT_EQ(r.diagnostics[0].source, kRoute);
    }
  }
}

}  // namespace
}  // namespace railvane
