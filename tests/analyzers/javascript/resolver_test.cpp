/*
 * Builds small project trees on disk and checks which file, if any, an import specifier leads to
 * from a given importing module. Table tests go through the fixture's resolve(), which asks once
 * with a resolver that knows just the root and once with one given a fresh walk's directory
 * listings, then compares the two. Tests about what one resolver keeps between look-ups call
 * resolve_local_specifier directly, since resolve() starts with new resolvers on each call. Files,
 * links and configs have to be written before the look-up that depends on them.
 */
#include "analyzers/javascript/resolver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "analyzers/walk/walk.h"
#include "support/temp_tree.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;

// GoogleTest constructs a new fixture for each test, so each one begins with its own tree and
// leaves no files for the next.
class ResolverTest : public ::testing::Test {
 protected:
  // The resolved path relative to the root, "" when nothing resolved. A
  // resolver that takes the walk's listings must answer the same.
  std::string resolve(const fs::path& importer, std::string_view specifier) {
    // A new resolver per call holds nothing from earlier calls, so a test may add files or configs
    // between two calls and see them take effect.
    ModuleResolver resolver(tree.root());
    const std::string own = relative(resolve_local_specifier(
        tree.root(), tree.root() / importer, specifier, resolver));
    // The walk is repeated here for the same reason: listings taken before a later write would not
    // show the new file.
    DirectoryListings listings;
    // EXPECT rather than ASSERT, because the fatal form can only be used in functions that return
    // void.
    EXPECT_TRUE(walk_sources(tree.root(), std::nullopt, {}, &listings));
    ModuleResolver from_walk(tree.root(), &listings);
    EXPECT_EQ(relative(resolve_local_specifier(
                  tree.root(), tree.root() / importer, specifier, from_walk)),
              own)
        << specifier;
    return own;
  }

  // The relation is worked out on the text alone, without following links. An answer that still
  // named a link would therefore show the link's name and fail against the expected target.
  // generic_string() gives forward slashes, which the expected values use.
  std::string relative(const SharedPath& p) const {
    if (!p) return "";
    return p->lexically_relative(tree.root()).generic_string();
  }

  testing::TempTree tree;
};

TEST_F(ResolverTest, FoldersTheWalkSkipsOrNeverEnters) {
  // Ignored and hidden folders are not walked: the resolver reads them.
  // Links in walked folders still count only when they stay inside.
  fs::create_directories(tree.root() / ".git");
  tree.write(".gitignore", "ignored/\n");
  tree.write("ignored/util.ts", "");
  tree.write(".hidden/util.ts", "");
  tree.write("src/page.ts", "");
  tree.write("lib/inner/index.ts", "");
  tree.write(tree.outside() / "secret.ts", "");
  tree.write(tree.outside() / "dir/index.ts", "");
  fs::create_symlink(tree.outside() / "secret.ts", tree.root() / "src/out.ts");
  fs::create_symlink(tree.outside() / "dir", tree.root() / "src/outdir");
  fs::create_symlink(tree.root() / "src/page.ts", tree.root() / "src/alias.ts");
  fs::create_symlink(tree.root() / "lib", tree.root() / "src/liblink");
  // The same outside target as src/out.ts, but in a folder without a listing, so the check on
  // where links lead is tested on the disk route too.
  fs::create_symlink(tree.outside() / "secret.ts",
                     tree.root() / "ignored/out.ts");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"./ignored/util", "ignored/util.ts"},
      {"./.hidden/util", ".hidden/util.ts"},
      {"./ignored/out", ""},
      {"./src/page", "src/page.ts"},
      {"./src/out", ""},
      {"./src/outdir", ""},
      {"./src/alias", "src/page.ts"},
      {"./src/liblink/inner", "lib/inner/index.ts"},
  };
  for (const auto& [specifier, expected] : cases) {
    // main.ts is not written in this test; the importer serves as a path to start from.
    EXPECT_EQ(resolve("main.ts", specifier), expected) << specifier;
  }
  // The cases above run through both kinds of folder.
  DirectoryListings listings;
  ASSERT_TRUE(walk_sources(tree.root(), std::nullopt, {}, &listings));
  // Listings are looked up by the directory's full native path, not by its path under the root.
  EXPECT_TRUE(listings.find((tree.root() / "src").native()));
  EXPECT_FALSE(listings.find((tree.root() / "ignored").native()));
  EXPECT_FALSE(listings.find((tree.root() / ".hidden").native()));
}

TEST_F(ResolverTest, ExtensionsIndexFilesAndManifests) {
  // The pair util.ts and util.js tells two rules apart: "./util" picks .ts ahead of .js, while
  // "./util.js" names an existing file and gets exactly that one.
  tree.write("util.ts", "");
  tree.write("util.js", "");
  tree.write("only.jsx", "");
  tree.write("data.json", "{}");
  tree.write("lib/index.js", "");
  // Written beside index.js to show that the extension order also holds for index files: "./lib"
  // gives index.tsx.
  tree.write("lib/index.tsx", "");
  // "main" has no extension, so it is completed like a specifier: dist/entry becomes
  // dist/entry.cjs. In pkg2 below, "main" names a folder and ends at that folder's index.mjs.
  tree.write("pkg/package.json", R"({"main": "dist/entry"})");
  tree.write("pkg/dist/entry.cjs", "");
  tree.write("pkg2/package.json", R"({"main": "lib"})");
  tree.write("pkg2/lib/index.mjs", "");
  // A manifest that does not parse counts as one without "main", and the look-up goes on to the
  // folder's index.ts.
  tree.write("broken/package.json", "{ nope");
  tree.write("broken/index.ts", "");
  tree.write("src/app/route.ts", "");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"./util", "util.ts"},
      {"./util.js", "util.js"},
      {"./only", "only.jsx"},
      {"./data.json", "data.json"},
      {"./lib", "lib/index.tsx"},
      {"./lib/", "lib/index.tsx"},
      {"./pkg", "pkg/dist/entry.cjs"},
      {"./pkg2", "pkg2/lib/index.mjs"},
      {"./broken", "broken/index.ts"},
      {"./missing", ""},
      {".", ""},  // the root has no index file
  };
  for (const auto& [specifier, expected] : cases) {
    EXPECT_EQ(resolve("main.ts", specifier), expected) << specifier;
  }
  EXPECT_EQ(resolve("src/app/route.ts", "../../util"), "util.ts");
  // An absolute specifier is accepted as a file system path when it lies under the root, and it
  // still gets folder and index handling.
  EXPECT_EQ(resolve("src/app/route.ts", (tree.root() / "lib").string()),
            "lib/index.tsx");
}

TEST_F(ResolverTest, DotSegmentsAreReadAsTheirNormalForm) {
  tree.write("util.ts", "");
  tree.write("lib/index.tsx", "");
  tree.write("src/x.ts", "");
  tree.write("src/app/near.ts", "");
  tree.write("src/app/route.ts", "");
  // Segments are folded before the disk is consulted. From src/app, "./near/../../x" becomes src/x
  // although near is a file (near.ts) and not a folder that could be entered. "../../lib/.." folds
  // to the root, which has no index file, and "../../../util" climbs past the root; both give
  // nothing, even though util.ts exists.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"src/app/route.ts", "./near", "src/app/near.ts"},
      {"src/app/route.ts", "././near", "src/app/near.ts"},
      {"src/app/route.ts", "./../app/near", "src/app/near.ts"},
      {"src/app/route.ts", "../x", "src/x.ts"},
      {"src/app/route.ts", "./near/../../x", "src/x.ts"},
      {"src/app/route.ts", "../.././util", "util.ts"},
      {"src/app/route.ts", "../../lib/../util", "util.ts"},
      {"src/app/route.ts", "../../lib/.", "lib/index.tsx"},
      {"src/app/route.ts", "../..//lib", "lib/index.tsx"},
      {"src/app/route.ts", "../../lib/..", ""},
      {"src/app/route.ts", "../../../util", ""},
      {"main.ts", "./lib/../util", "util.ts"},
      {"main.ts", "./lib/../../util", ""},
      {"main.ts", "../util", ""},
  };
  for (const auto& [importer, specifier, expected] : cases) {
    EXPECT_EQ(resolve(importer, specifier), expected)
        << importer << " " << specifier;
  }
}

TEST_F(ResolverTest, AnswersNamingOneFileShareItsPath) {
  tree.write("lib/db.ts", "");
  tree.write("real.ts", "");
  fs::create_symlink(tree.root() / "real.ts", tree.root() / "alias.ts");
  // One resolver serves all the look-ups here, since resolve() would use separate ones and reduce
  // the answers to strings.
  ModuleResolver resolver(tree.root());
  auto from = [&](const char* importer, std::string_view specifier) {
    return resolve_local_specifier(tree.root(), tree.root() / importer,
                                   specifier, resolver);
  };
  const SharedPath a = from("a.ts", "./lib/db");
  // src/app does not exist in this tree; "../../lib/db.ts" still folds to lib/db.ts.
  const SharedPath b = from("src/app/b.ts", "../../lib/db.ts");
  const SharedPath c = from("lib/c.ts", "./db");
  // Stops the test before the dereferences below, which need non-null answers.
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, tree.root() / "lib/db.ts");
  // Compares addresses, not text: two equal but separate path objects would fail.
  EXPECT_EQ(&*a, &*b);
  EXPECT_EQ(&*a, &*c);
  // Through a link: the canonical file, shared with the direct answer.
  const SharedPath real = from("a.ts", "./real");
  const SharedPath linked = from("lib/c.ts", "../alias");
  ASSERT_TRUE(real && linked);
  EXPECT_EQ(&*real, &*linked);
}

TEST_F(ResolverTest, TypeScriptFilesBehindJavaScriptNames) {
  tree.write("db.ts", "");
  tree.write("view.tsx", "");
  tree.write("both.js", "");
  tree.write("both.ts", "");
  tree.write("esm.mts", "");
  tree.write("cjs.cts", "");
  EXPECT_EQ(resolve("a.ts", "./db.js"), "db.ts");
  EXPECT_EQ(resolve("a.ts", "./view.jsx"), "view.tsx");
  // A .js name may stand for .tsx as well as .ts; with no view.js or view.ts present, view.tsx is
  // the answer.
  EXPECT_EQ(resolve("a.ts", "./view.js"), "view.tsx");
  // A file that exists under the written name wins over its TypeScript counterpart, here both.ts.
  EXPECT_EQ(resolve("a.ts", "./both.js"), "both.js");
  EXPECT_EQ(resolve("a.ts", "./esm.mjs"), "esm.mts");
  EXPECT_EQ(resolve("a.ts", "./cjs.cjs"), "cjs.cts");
}

TEST_F(ResolverTest, PathsAndBaseUrlOfTheNearestConfig) {
  // The comment and the trailing commas are deliberate: configs are read more leniently than
  // strict JSON. The file below extends this one without writing ".json", so that completion is
  // covered too.
  tree.write("tsconfig.base.json", R"({
    // shared settings
    "compilerOptions": {
      "paths": { "@/*": ["./src/*", "./generated/*"], "@/exact": ["./src/special.ts"], },
    },
  })");
  tree.write("tsconfig.json",
             R"({ "extends": "./tsconfig.base", /* no paths here */ })");
  tree.write("src/lib/db.ts", "");
  tree.write("src/special.ts", "");
  tree.write("generated/client.ts", "");
  tree.write("src/app/users/route.ts", "");
  EXPECT_EQ(resolve("src/app/users/route.ts", "@/lib/db"), "src/lib/db.ts");
  // Targets are tried in order: src/client has no match, so the second pattern gives
  // generated/client.ts.
  EXPECT_EQ(resolve("src/app/users/route.ts", "@/client"),
            "generated/client.ts");
  EXPECT_EQ(resolve("src/app/users/route.ts", "@/exact"), "src/special.ts");
  EXPECT_EQ(resolve("src/app/users/route.ts", "@/nothing"), "");
  EXPECT_EQ(resolve("src/app/users/route.ts", "@/../x"), "");
  EXPECT_EQ(resolve("src/app/users/route.ts", "lodash"), "");

  // A nested project's own jsconfig with baseUrl wins for its files.
  tree.write("apps/web/jsconfig.json", R"({"compilerOptions": {"baseUrl": "app",
      "paths": {"@/*": ["*"]}}})");
  tree.write("apps/web/app/lib/db.js", "");
  tree.write("apps/web/app/page.js", "");
  // With baseUrl "app", "@/lib/db" becomes lib/db under apps/web/app. The root config would have
  // led to src/lib/db.ts, which exists, so using the wrong config shows up as a different path
  // rather than as no answer.
  EXPECT_EQ(resolve("apps/web/app/page.js", "@/lib/db"),
            "apps/web/app/lib/db.js");
}

TEST_F(ResolverTest, OneResolverKeepsEachConfigsAliasesApart) {
  // "@/" answers are shared by the directories under one configuration;
  // one resolver asked from both projects must not hand one's to the other.
  tree.write("a/tsconfig.json",
             R"({"compilerOptions": {"paths": {"@/*": ["./src/*"]}}})");
  tree.write("a/src/lib/db.ts", "");
  tree.write("b/jsconfig.json",
             R"({"compilerOptions": {"paths": {"@/*": ["./code/*"]}}})");
  tree.write("b/code/lib/db.js", "");
  tree.write("c/lib/db.ts", "");
  ModuleResolver resolver(tree.root());
  // The return type is spelled out because the two returns, a literal and a std::string, would
  // otherwise deduce different types.
  auto from = [&](const char* importer) -> std::string {
    auto out = resolve_local_specifier(tree.root(), tree.root() / importer,
                                       "@/lib/db", resolver);
    if (!out) return "";
    return out->lexically_relative(tree.root()).generic_string();
  };
  const struct {
    const char* importer;
    const char* expected;
  } cases[] = {
      {"a/src/app/one/route.ts", "a/src/lib/db.ts"},
      {"b/code/pages/api/x.js", "b/code/lib/db.js"},
      {"a/src/app/two/route.ts", "a/src/lib/db.ts"},
      {"c/route.ts", ""},  // no configuration
      {"b/code/other/y.js", "b/code/lib/db.js"},
      {"a/other.ts", "a/src/lib/db.ts"},
  };
  // The cases alternate between projects, so an answer kept from one is at hand when the other
  // asks. The second pass repeats them once all have been answered.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      EXPECT_EQ(from(c.importer), c.expected) << c.importer;
    }
  }
}

TEST_F(ResolverTest, NoConfigMeansNoAlias) {
  // Both queries would find this file if "@/" had a built-in meaning, the root for the first and
  // src for the second.
  tree.write("src/lib/db.ts", "");
  EXPECT_EQ(resolve("src/a.ts", "@/src/lib/db"), "");
  EXPECT_EQ(resolve("src/a.ts", "@/lib/db"), "");
}

TEST_F(ResolverTest, NeverLeavesTheRoot) {
  // Targets outside really exist, so an empty answer shows a refusal and not a missing file. The
  // "../../outside" texts below rely on tree.outside() being a folder of that name beside the
  // root.
  tree.write(tree.outside() / "secret.ts", "");
  tree.write(tree.outside() / "tsconfig.json",
             R"({"compilerOptions": {"paths": {"@/*": ["./*"]}}})");
  tree.write(tree.outside() / "dir/index.ts", "");
  tree.write("sub/tsconfig.json",
             R"({"extends": "../../outside/tsconfig.json"})");
  tree.write("sub/a.ts", "");
  tree.write("up/tsconfig.json",
             R"({"compilerOptions": {"paths": {"@/*": ["../../outside/*"]}}})");
  tree.write("up/a.ts", "");
  fs::create_symlink(tree.outside() / "secret.ts", tree.root() / "link.ts");
  fs::create_symlink(tree.outside() / "dir", tree.root() / "linkdir");
  tree.write("real.ts", "");
  fs::create_symlink(tree.root() / "real.ts", tree.root() / "alias.ts");
  tree.write("lib/inner/index.ts", "");
  fs::create_symlink(tree.root() / "lib", tree.root() / "liblink");

  EXPECT_EQ(resolve("a.ts", "../outside/secret"), "");  // climbs above the root
  EXPECT_EQ(resolve("a.ts", "./link"), "");             // link leads outside
  EXPECT_EQ(resolve("a.ts", "./linkdir"), "");
  EXPECT_EQ(resolve("a.ts", "./alias"),
            "real.ts");  // link inside stays, canonical
  EXPECT_EQ(resolve("a.ts", "./liblink/inner"), "lib/inner/index.ts");
  // The importer is itself named through a link; two levels up from liblink/inner is the root,
  // where real.ts lies.
  EXPECT_EQ(resolve("liblink/inner/index.ts", "../../real"), "real.ts");
  EXPECT_EQ(resolve("sub/a.ts", "@/secret"),
            "");  // extends outside not followed
  EXPECT_EQ(resolve("up/a.ts", "@/secret"), "");  // mapping outside
  EXPECT_EQ(resolve("a.ts", (tree.outside() / "secret.ts").string()), "");

  // A module outside the root resolves nothing relative to itself.
  ModuleResolver resolver(tree.root());
  // "./dir" would find dir/index.ts next to this importer, so the null answer is due to where the
  // importer lies.
  EXPECT_FALSE(resolve_local_specifier(
      tree.root(), tree.outside() / "secret.ts", "./dir", resolver));
}

}  // namespace
}  // namespace railvane
