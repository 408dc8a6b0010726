// Contracts of handlers written as real projects write them: schemas with
// comments and regular expressions, bodies read into locals, schemas
// imported under other names or through barrels, and modified schemas.
// Each case is a small tree of parsed files; the contract is summed up as
// text.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analyzers/contracts/zod/zod.h"
#include "analyzers/javascript/index.h"
#include "core/json.h"
#include "core/model.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

using Files = std::map<std::string, std::string>;

// "object{a:string,b?:array<number>}", "string|null", ...
std::string describe(const std::vector<Schema>& schemas, const std::string& id,
                     int depth = 0) {
  // The first schema with a matching id is used. An id that no schema carries prints as "missing",
  // so a dangling reference shows up in the compared text instead of crashing the test.
  auto it = std::find_if(schemas.begin(), schemas.end(),
                         [&](const Schema& s) { return s.id == id; });
  if (it == schemas.end()) return "missing";
  std::string out(json_name(it->kind));
  // Stops schemas that refer back to themselves from recursing without end. The root is depth 0,
  // so levels 0 to 3 are expanded and a schema at depth 4 prints only its kind, without its
  // properties, items or "|null".
  if (depth > 3) return out;
  if (it->kind == SchemaKind::Object) {
    out += '{';
    for (size_t i = 0; i < it->properties.size(); ++i) {
      // Properties print in stored order, which makes their order part of what the tests check: an
      // extended or merged object must list its keys in the expected sequence.
      const SchemaProperty& p = it->properties[i];
      if (i) out += ',';
      // Optionality belongs to the property and prints before the type, while nullability belongs
      // to the schema and prints after it. A nullish string `a` therefore reads "a?:string|null".
      out += p.name + (p.required ? ":" : "?:") +
             describe(schemas, p.schema_id, depth + 1);
    }
    // An array whose item schema is unknown falls through and prints as plain "array".
    out += '}';
  } else if (it->kind == SchemaKind::Array && it->items) {
    out += '<' + describe(schemas, *it->items, depth + 1) + '>';
  }
  if (it->nullable) out += "|null";
  return out;
}

// "body object{...}; 201 object{...}; query page?:string"
std::string summary(const ContractResolution& resolution) {
  // "none" means that no contract was recorded. A contract with no bodies, parameters or response
  // contents gives an empty string instead, so the two outcomes stay distinct.
  if (!resolution.contract) return "none";
  const Contract& c = *resolution.contract;
  std::vector<std::string> parts;
  for (const Content& body : c.request.bodies) {
    parts.push_back("body " + describe(resolution.schemas, body.schema_id));
  }
  // Bodies come first, then parameters, then responses, whatever their order in the handler. A
  // location other than Path prints as "query ".
  for (const Parameter& p : c.request.parameters) {
    parts.push_back(std::string(p.location == ParameterLocation::Path
                                    ? "path "
                                    : "query ") +
                    p.name + (p.required ? ":" : "?:") +
                    describe(resolution.schemas, p.schema_id));
  }
  // Each content gives its own part with the status repeated; a response without contents leaves
  // no trace in the text.
  for (const Response& r : c.responses) {
    for (const Content& content : r.contents) {
      parts.push_back(r.status + " " +
                      describe(resolution.schemas, content.schema_id));
    }
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

// Writes the files, indexes them, and resolves the route whose handler is
// `symbol` in `handler` (a path among the files).
std::string contract_of(const Files& files, const std::string& handler,
                        const std::string& symbol) {
  // Declared first and so destroyed last, after the index and the route whose paths point into it.
  testing::TempDir dir;
  std::vector<std::filesystem::path> paths;
  for (const auto& [path, text] : files) {
    testing::write_file(dir.path() / path, text);
    paths.push_back(dir.path() / path);
  }
  // The map orders its keys as plain strings, but paths compare component by component, so the two
  // orders can differ: "a-b/x" sorts before "a/x" as a string and after it as a path.
  std::sort(paths.begin(), paths.end());
  JsIndexOptions options;
  options.threads = 1;
  // The dependency rules are default-constructed, so no case sets up rules of its own. Imports
  // between the files can only lead to the modules listed in `paths`.
  const JsModuleIndex index = build_js_module_index(
      dir.path(), paths, std::make_shared<const CompiledDependencyRules>(),
      options);
  DiscoveredRoute route;
  // The source carries the path relative to the tree, while `handler_file` below is the full path
  // under the temporary directory, the same form as the paths given to the index.
  route.endpoint.sources.push_back({handler, 1, 1});
  route.handler_file = dir.path() / handler;
  route.handler_symbols = {symbol};
  return summary(resolve_zod_contract(route, index));
}

// An aggregate, so a case may leave out its last member and get the POST handler. `what` is
// printed only when the comparison fails.
struct Case {
  const char* what;
  Files files;
  std::string expected;
  std::string symbol = "POST";
};

// Each case gets a fresh tree and index, so nothing carries over between them, and a failed
// expectation does not stop the later ones. The handler path is fixed: a case without an
// "app/route.ts" entry has no handler to resolve.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(contract_of(c.files, "app/route.ts", c.symbol), c.expected)
        << c.what;
  }
}

// Expects the file before it to declare `Item`. The response sends `data` without a parse call
// inside it, so the expected summaries hold a body and no "200" part.
const char* const kPost =
    "export async function POST(request: Request) {\n"
    "  const data = Item.parse(await request.json());\n"
    "  return Response.json(data);\n"
    "}\n";

// Text inside comments and regular expressions must not count as code. Read as code, the
// apostrophe in "item's" would open a string and the bracket in "(in units" would never close, so
// the object would swallow the handler that follows.
TEST(ZodForms, CommentsAndRegularExpressionsInSchemas) {
  // In `/^[^'(]+$/` both the quote and the bracket sit in a character class, and `/"/i` holds a
  // lone double quote followed by a flag. The chained `.optional()` after that second pattern must
  // still be seen, hence "tag?".
  expect_cases({
      {"a line comment with a quote",
       {{"app/route.ts", std::string("import { z } from 'zod';\n"
                                     "const Item = z.object({\n"
                                     "  // the item's name\n"
                                     "  name: z.string(),\n"
                                     "  /* its size, (in units */\n"
                                     "  size: z.number().int(),\n"
                                     "});\n") +
                             kPost}},
       "body object{name:string,size:integer}"},
      {"a quote and a bracket in a regular expression",
       {{"app/route.ts",
         std::string("const Item = z.object({\n"
                     "  slug: z.string().regex(/^[^'(]+$/),\n"
                     "  tag: z.string().regex(/\"/i).optional(),\n"
                     "});\n") +
             kPost}},
       "body object{slug:string,tag?:string}"},
      {"a comment after the declaration ends it no later",
       {{"app/route.ts",
         std::string("const Item = z.object({ name: z.string() }); // it's\n") +
             kPost}},
       "body object{name:string}"},
  });
}

// `.email()` refines the string without changing its kind, so the summary shows "email:string",
// the same text as for a plain `z.string()`.
const char* const kUser =
    "import { z } from 'zod';\n"
    "export const UserSchema = z.object({ email: z.string().email() });\n";

// Some pages of comment with text past ASCII: a module longer than a
// pattern's ASCII form is tried on at once.
std::string long_comment() {
  // The 200 lines come to 7,490 bytes in UTF-8: 35 bytes each besides the number, plus 490 digits.
  // Characters of two and three bytes are spread through them, so byte offsets and character
  // counts drift apart before the export is reached.
  std::string out;
  for (int i = 0; i < 200; ++i)
    out += "// Résumé numéro " + std::to_string(i) + " — déjà vu\n";
  return out;
}

// `name` must be the local name that `import_line` binds, not the exported one; with `UserSchema
// as S` it is "S". The leading line feed puts the handler on a line of its own.
std::string post_with(const std::string& import_line, const std::string& name) {
  return import_line +
         "\nexport async function POST(request: Request) {\n"
         "  const data = " +
         name + ".parse(await request.json());\n}\n";
}

// The handler knows a schema only by its local name, so the lookup has to turn that name into the
// exported one, find the module and go on from there. A default import can bind a name found
// nowhere in the target, such as `Anything`.
TEST(ZodForms, SchemasImportedUnderOtherNamesAndThroughBarrels) {
  const std::string body = "body object{email:string}";
  // Several cases need the search to go past a first candidate: `export defaults` only begins like
  // a default export, and './other' is starred first but has no UserSchema. A './users' import
  // must reach the directory's index file, and the two barrels that star each other must end the
  // search with "none" instead of looping.
  expect_cases({
      {"an import under another name",
       {{"lib/user.ts", kUser},
        {"app/route.ts",
         post_with("import { UserSchema as S } from '../lib/user';", "S")}},
       body},
      {"a default import of an exported name",
       {{"lib/user.ts", std::string(kUser) + "export default UserSchema;\n"},
        {"app/route.ts",
         post_with("import Anything from '../lib/user';", "Anything")}},
       body},
      {"a default export of the schema itself",
       {{"lib/user.ts",
         "import { z } from 'zod';\n"
         "export default z.object({ email: z.string() });\n"},
        {"app/route.ts", post_with("import U from '../lib/user';", "U")}},
       "body object{email:string}"},
      {"a default export after pages of text past ASCII",
       {{"lib/user.ts",
         "import { z } from 'zod';\n" + long_comment() +
             "export\n  default\tz.object({ email: z.string() });\n"},
        {"app/route.ts", post_with("import U from '../lib/user';", "U")}},
       "body object{email:string}"},
      {"`export defaults` is no default export",
       {{"lib/user.ts", std::string(kUser) + long_comment() +
                            "export defaults;\nexport default UserSchema;\n"},
        {"app/route.ts", post_with("import U from '../lib/user';", "U")}},
       body},
      {"a star barrel",
       {{"lib/user.ts", kUser},
        {"lib/other.ts", "export const Other = 1;\n"},
        {"lib/index.ts", "export * from './other';\nexport * from './user';\n"},
        {"app/route.ts",
         post_with("import { UserSchema } from '../lib';", "UserSchema")}},
       body},
      {"a named re-export beside a star, under another name",
       {{"lib/user.ts", kUser},
        {"lib/other.ts", "export const UserSchema = 1;\n"},
        {"lib/index.ts",
         "export * from './other';\n"
         "export { UserSchema as User } from './user';\n"},
        {"app/route.ts", post_with("import { User } from '../lib';", "User")}},
       body},
      {"a barrel of barrels",
       {{"lib/users/user.ts", kUser},
        {"lib/users/index.ts", "export * from './user';\n"},
        {"lib/index.ts", "export * from './users';\n"},
        {"app/route.ts",
         post_with("import { UserSchema } from '../lib';", "UserSchema")}},
       body},
      {"an import that a module re-exports",
       {{"lib/user.ts", kUser},
        {"lib/index.ts",
         "import { UserSchema } from './user';\nexport { UserSchema };\n"},
        {"app/route.ts",
         post_with("import { UserSchema } from '../lib';", "UserSchema")}},
       body},
      {"barrels that lead to each other find nothing",
       {{"lib/a.ts", "export * from './b';\n"},
        {"lib/b.ts", "export * from './a';\n"},
        {"app/route.ts",
         post_with("import { UserSchema } from '../lib/a';", "UserSchema")}},
       "none"},
  });
}

// The schemas of one route file, validated as the request body.
Files body_of(const std::string& schemas, const std::string& validated) {
  // `Address` and `Item` are declared ahead of `schemas`, so a case can build its own constant
  // from them. `validated` is pasted in as the receiver of the parse call and has to name one of
  // the constants in the file.
  return {{"app/route.ts",
           "import { z } from 'zod';\n"
           "const Address = z.object({ city: z.string(), zip: z.string() });\n"
           "const Item = z.object({ name: z.string(), size: z.number() });\n" +
               schemas +
               "\nexport async function POST(request: Request) {\n"
               "  const data = " +
               validated + ".parse(await request.json());\n}\n"}};
}

// The modifiers act on a reference to a schema declared elsewhere, so the referenced object must
// appear in full under the modified property or array.
TEST(ZodForms, ModifiersOnNamedSchemas) {
  const std::string address = "object{city:string,zip:string}";
  const std::string item = "object{name:string,size:number}";
  // `z.optional(Address).nullable()` needs both forms to add up: the wrapper makes the property
  // optional, the chained call then adds null, and the result is "a?:object{...}|null", the same
  // shape as `nullish()`.
  expect_cases({
      {"optional",
       body_of("const B = z.object({ a: Address.optional() });", "B"),
       "body object{a?:" + address + "}"},
      {"nullable",
       body_of("const B = z.object({ a: Address.nullable() });", "B"),
       "body object{a:" + address + "|null}"},
      {"nullish", body_of("const B = z.object({ a: Address.nullish() });", "B"),
       "body object{a?:" + address + "|null}"},
      {"array of a named schema", body_of("const B = Item.array();", "B"),
       "body array<" + item + ">"},
      {"z.optional of a named schema",
       body_of("const B = z.object({ a: z.optional(Address) });", "B"),
       "body object{a?:" + address + "}"},
      {"z.array of a named schema", body_of("const B = z.array(Item);", "B"),
       "body array<" + item + ">"},
      {"a modifier after the wrapper",
       body_of("const B = z.object({ a: z.optional(Address).nullable() });",
               "B"),
       "body object{a?:" + address + "|null}"},
      {"describe changes nothing",
       body_of("const B = Address.describe('where');", "B"), "body " + address},
      {"an array of strings", body_of("const B = z.string().array();", "B"),
       "body array<string>"},
  });
}

// Operations work on the property list of the object before them and can be chained: `partial()`
// makes both keys of Item optional and the `required()` after it makes them required again.
TEST(ZodForms, ObjectOperationsOnNamedSchemas) {
  // `extend` replaces `size` in its old position and appends `tag`, and `merge` puts the keys of
  // Address after those of Item. A computed key such as `[k]` has no name to read, so `pick` keeps
  // the whole object. With `Item.partial()` and `Item` side by side, changing the shared schema in
  // place would make `i` optional inside too.
  expect_cases({
      {"partial", body_of("const B = Item.partial();", "B"),
       "body object{name?:string,size?:number}"},
      {"partial of listed keys",
       body_of("const B = Item.partial({ size: true });", "B"),
       "body object{name:string,size?:number}"},
      {"required", body_of("const B = Item.partial().required();", "B"),
       "body object{name:string,size:number}"},
      {"pick", body_of("const B = Item.pick({ name: true });", "B"),
       "body object{name:string}"},
      {"omit", body_of("const B = Item.omit({ 'name': true });", "B"),
       "body object{size:number}"},
      {"pick with a computed key changes nothing",
       body_of("const B = Item.pick({ [k]: true });", "B"),
       "body object{name:string,size:number}"},
      {"extend adds and replaces",
       body_of("const B = Item.extend({ size: z.string(), tag: "
               "z.string().optional() });",
               "B"),
       "body object{name:string,size:string,tag?:string}"},
      {"merge", body_of("const B = Item.merge(Address);", "B"),
       "body object{name:string,size:number,city:string,zip:string}"},
      {"extend on an inline object",
       body_of("const B = z.object({ a: z.string() }).extend({ b: z.number() "
               "}).partial();",
               "B"),
       "body object{a?:string,b?:number}"},
      {"the named schema itself is unchanged",
       body_of("const B = z.object({ p: Item.partial(), i: Item });", "B"),
       "body object{p:object{name?:string,size?:number},i:object{name:string,"
       "size:number}}"},
      {"coerce",
       body_of("const B = z.object({ n: z.coerce.number().int() });", "B"),
       "body object{n:integer}"},
  });
}

// Express handlers kept in controller modules: the contract is read where
// the handler is defined, and its schemas looked up from there.
TEST(ZodForms, HandlersInControllerModules) {
  // The commented-out `NewUser.parse(req.query)` must add no query parameters. The import path is
  // relative to controllers/, so resolving it from the route's directory would be wrong in
  // principle even where both lead to the same file.
  const std::string controller =
      "import { z } from 'zod';\n"
      "import { UserSchema } from '../schemas/user';\n"
      "export async function createUser(req, res) {\n"
      "  // NewUser.parse(req.query) was the old way\n"
      "  const input = UserSchema.parse(req.body);\n"
      "  res.status(201).json(input);\n"
      "}\n";
  const Files common{{"schemas/user.ts", kUser},
                     {"controllers/users.ts", controller}};
  // Copies the shared files on each call, so the route text of one case never reaches another.
  auto with_route = [&](const std::string& route) {
    Files files = common;
    files["app/route.ts"] = route;
    return files;
  };
  const std::string body = "body object{email:string}";
  // A dotted symbol such as "users.createUser" splits into the namespace's local name and the
  // exported member. In the last case the local function has no validation, so "none" proves that
  // the import of the same name was not followed; following it would give the body.
  expect_cases({
      {"a named import",
       with_route("import { createUser } from '../controllers/users';\n"
                  "router.post('/', createUser);\n"),
       body, "createUser"},
      {"a namespace import",
       with_route("import * as users from '../controllers/users';\n"), body,
       "users.createUser"},
      {"a local handler with the same name wins",
       with_route("import { createUser } from '../controllers/users';\n"
                  "function createUser(req, res) { res.json({}); }\n"),
       "none", "createUser"},
  });
  // `make` exists only in the route file. It has to become `createUser`, pass through the star
  // export of the index and end in controllers/users.ts, from where UserSchema is looked up in
  // turn.
  Files barrel =
      with_route("import { createUser as make } from '../controllers';\n");
  barrel["controllers/index.ts"] = "export * from './users';\n";
  EXPECT_EQ(contract_of(barrel, "app/route.ts", "make"), body);
}

TEST(ZodForms, BarrelsAreFollowedEightHopsDeep) {
  // m0 holds the schema and each later module stars the one before it: with two barrels, m2
  // exports from m1 and m1 from m0. The route imports from the highest number, so the whole chain
  // has to be walked.
  auto chain = [](int barrels) {
    Files files{{"lib/m0.ts", kUser}};
    for (int i = 1; i <= barrels; ++i) {
      files["lib/m" + std::to_string(i) + ".ts"] =
          "export * from './m" + std::to_string(i - 1) + "';\n";
    }
    files["app/route.ts"] = post_with(
        "import { UserSchema } from '../lib/m" + std::to_string(barrels) + "';",
        "UserSchema");
    return files;
  };
  // The import is one hop, each barrel one more.
  EXPECT_EQ(contract_of(chain(7), "app/route.ts", "POST"),
            "body object{email:string}");
  // Eight barrels and the import make nine hops, one past the limit, and the schema counts as not
  // found; seven barrels make exactly eight.
  EXPECT_EQ(contract_of(chain(8), "app/route.ts", "POST"), "none");
}

}  // namespace
}  // namespace railvane
