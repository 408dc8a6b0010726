// Declarations of named Zod schemas, in a module and through one import.

#include "analyzers/contracts/zod/declarations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zod_test_support.h"

namespace railvane {
namespace {

using namespace railvane::testing;

// Turns the result into an optional string so that the table can compare it directly. The two
// kinds of nothing stay apart: no declaration gives nullopt, while "const User =" is a declaration
// with an empty initializer.
std::optional<std::string> declared(std::string_view source,
                                    std::string_view name) {
  auto found = find_zod_declaration(source, name);
  if (!found) return std::nullopt;
  return std::string(*found);
}

TEST(ZodDeclarations, InitializerOfAConstDeclaration) {
  // Every row is searched for the name "User". UserSchema and SuperUser check that the name is
  // matched whole at both ends, and "xconst" does the same for the keyword. An initializer ends at
  // a ";" or line feed outside brackets and strings, unless the next text starts with "." or "?.".
  // So "z.string()\n  + 1" stops before the "+".
  struct Case {
    std::string source;
    std::optional<std::string> initializer;
  } cases[] = {
      {"export const User = z.object({\n  a: z.string(),\n});\nfoo();",
       "z.object({\n  a: z.string(),\n})"},
      {"const User = z.string()\nconst Other = 1", "z.string()"},
      {"const User=z.string();", "z.string()"},
      {"  const  User =  z.number() ", "z.number()"},
      // Only a `const` with nothing but white space before the "=".
      {"const User: Schema = z.object({})", std::nullopt},
      {"let User = z.string();", std::nullopt},
      {"export var User = z.string();", std::nullopt},
      {"const UserSchema = z.string();", std::nullopt},
      {"const SuperUser = z.string();", std::nullopt},
      {"xconst User = z.string();", std::nullopt},
      // The first declaration wins; strings hide ";" and line feeds.
      {"const User = 'a;\\'b'; const User = 2;", "'a;\\'b'"},
      {"const User = `x\ny` + z", "`x\ny` + z"},
      // A chain laid out over lines by a formatter is read whole.
      {"export const User = z\n  .object({ id: z.string() })\n  .strict();\n",
       "z\n  .object({ id: z.string() })\n  .strict()"},
      {"const User = z.string()\n\n  ?.min(1)\nnext()",
       "z.string()\n\n  ?.min(1)"},
      {"const User = z.string()\n  + 1", "z.string()"},
      // Unclosed brackets run to the end of the source.
      {"const User = z.object({ a: 1\n", "z.object({ a: 1"},
      {"const User =", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(declared(c.source, "User"), c.initializer) << c.source;
  }
}

TEST(ZodDeclarations, ThroughTheFirstImportOneLevelDeep) {
  JsModuleIndex index;
  JsModule& route =
      add_module(index, "app/route.ts", "const Local = z.string();\n");
  add_import(route, {"User", "Other"}, "schemas.ts");
  // A second import of User, with a different schema, shows that the first import wins: the result
  // below must be the object from schemas.ts, not z.number().
  add_import(route, {"User"}, "second.ts");
  add_import(route, {"Let"}, "schemas.ts");
  add_import(route, {"Deep"}, "schemas.ts");
  add_import(route, {"Missing"}, "");
  add_import(route, {"Gone"}, "nowhere.ts");
  add_module(index, "schemas.ts",
             "export const User = z.object({ id: z.string() });\n"
             "export let Let = z.string();\n"
             "export { Deep } from './deep';\n");
  add_module(index, "second.ts", "export const User = z.number();\n");
  add_module(index, "deep.ts", "export const Deep = z.string();\n");
  // Fetched again once all modules are in the index, so the lookups below see the finished route
  // module with its imports.
  JsModule& route_module = index.modules.at(module_path("app/route.ts"));

  // The module's own declarations count as well, and the result then names the route module itself
  // as the place of the declaration.
  auto local = find_zod_declaration_via_imports(route_module, "Local", index);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->module->display_path, "app/route.ts");
  EXPECT_EQ(local->initializer, "z.string()");

  auto user = find_zod_declaration_via_imports(route_module, "User", index);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->module->display_path, "schemas.ts");
  EXPECT_EQ(user->initializer, "z.object({ id: z.string() })");

  // Each name fails for its own reason: Let is not a const, Deep is only re-exported by schemas.ts
  // and deep.ts is not followed, Missing has no file, Gone points to a file outside the index,
  // Other is imported but not declared there, and None is not imported at all.
  for (const char* name : {"Let", "Deep", "Missing", "Gone", "Other", "None"}) {
    EXPECT_FALSE(find_zod_declaration_via_imports(route_module, name, index))
        << name;
  }
}

// An import under another local name is looked up under the local name.
TEST(ZodDeclarations, RenamedImportUsesTheLocalName) {
  JsModuleIndex index;
  JsModule& route = add_module(index, "route.ts", "");
  add_import(route, {"Schema"}, "schemas.ts");
  add_module(index, "schemas.ts", "export const UserSchema = z.string();\n");
  // "Schema" is also the tail of "UserSchema", so a lookup that matched part of a name would
  // wrongly succeed here.
  EXPECT_FALSE(find_zod_declaration_via_imports(
      index.modules.at(module_path("route.ts")), "Schema", index));
}

}  // namespace
}  // namespace railvane
