#include "analyzers/python/resolver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analyzers/python/index.h"
#include "analyzers/walk/walk.h"
#include "support/temp_tree.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;

class PyResolve : public ::testing::Test {
 protected:
  // Every entry point gives the same answer, the resolver answering from
  // the walk's listings of the tree as it is too; the result relative to
  // the root ("" for none).
  std::string resolve(const fs::path& file, std::string_view module,
                      std::optional<std::string_view> name) {
    auto direct =
        resolve_python_module(tree.root(), tree.root() / file, module, name);
    PyModuleResolver resolver(tree.root());
    auto cached = resolver.resolve(tree.root() / file, module, name);
    EXPECT_EQ(direct.has_value(), cached.has_value());
    DirectoryListings listings;
    EXPECT_TRUE(walk_sources(tree.root(), std::nullopt, {}, &listings));
    PyModuleResolver walked(tree.root(), &listings);
    auto listed = walked.resolve(tree.root() / file, module, name);
    EXPECT_EQ(direct.has_value(), listed.has_value());
    if (!direct) return "";
    EXPECT_EQ(*direct, cached->path);
    if (listed) {
      EXPECT_EQ(*direct, listed->path);
    }
    return direct->lexically_relative(tree.root()).generic_string();
  }

  testing::TempTree tree;
};

TEST_F(PyResolve, RelativeCandidatesInOrder) {
  const fs::path routes = "app/api/routes.py";
  tree.write(routes, "");
  EXPECT_EQ(resolve(routes, ".models", "User"), "");
  tree.write("app/api/models/__init__.py", "");
  EXPECT_EQ(resolve(routes, ".models", "User"), "app/api/models/__init__.py");
  tree.write("app/api/models.py", "");
  EXPECT_EQ(resolve(routes, ".models", "User"), "app/api/models.py");
  tree.write("app/api/models/User/__init__.py", "");
  EXPECT_EQ(resolve(routes, ".models", "User"),
            "app/api/models/User/__init__.py");
  tree.write("app/api/models/User.py", "");
  EXPECT_EQ(resolve(routes, ".models", "User"), "app/api/models/User.py");
}

TEST_F(PyResolve, EveryFurtherDotClimbsOneDirectory) {
  tree.write("a/x.py", "");
  tree.write("a/b/x.py", "");
  EXPECT_EQ(resolve("a/b/c.py", "..", "x"), "a/x.py");
  EXPECT_EQ(resolve("a/b/c.py", ".", "x"), "a/b/x.py");
  EXPECT_EQ(resolve("a/b/c.py", "..x", std::nullopt), "a/x.py");
  // Above the root: nothing there may be taken.
  tree.write(tree.root().parent_path() / "x.py", "");
  EXPECT_EQ(resolve("a/c.py", "...", "x"), "");
}

TEST_F(PyResolve, ParentChainRunningOut) {
  EXPECT_EQ(resolve_python_module(tree.root(), "c.py", "..", "x"),
            std::nullopt);
  EXPECT_EQ(resolve_python_module(tree.root(), "/c.py", "...", "x"),
            std::nullopt);
}

TEST_F(PyResolve, PackageItselfIsItsInit) {
  // `from . import x` names the package of the file, never a sibling file
  // named like its directory.
  tree.write("app.py", "");
  tree.write("app/__init__.py", "x = 1\n");
  EXPECT_EQ(resolve("app/m.py", ".", "x"), "app/__init__.py");
}

TEST_F(PyResolve, AbsoluteImportsTryRootThenSrc) {
  tree.write("src/pkg/mod.py", "");
  EXPECT_EQ(resolve("main.py", "pkg.mod", std::nullopt), "src/pkg/mod.py");
  EXPECT_EQ(resolve("src/pkg/other.py", "pkg", "mod"), "src/pkg/mod.py");
  tree.write("pkg/mod.py", "");
  EXPECT_EQ(resolve("main.py", "pkg.mod", std::nullopt), "pkg/mod.py");
  tree.write("lib/__init__.py", "");
  EXPECT_EQ(resolve("main.py", "lib", std::nullopt), "lib/__init__.py");
  EXPECT_EQ(resolve("main.py", "os.path", std::nullopt), "");
  // Existence is the test: a directory named like a module is taken.
  fs::create_directories(tree.root() / "odd.py");
  EXPECT_EQ(resolve("main.py", "odd", std::nullopt), "odd.py");
}

// Run on a package folder, an absolute import through the folder's own name
// is resolved from the folder; nothing outside it is read.
TEST_F(PyResolve, RootThatIsAPackage) {
  const fs::path root = tree.root() / "shop";
  tree.write("shop/api/routes.py", "");
  tree.write("shop/main.py", "");
  tree.write("outside.py", "");
  auto both = [&](std::string_view module,
                  std::optional<std::string_view> name) -> std::string {
    auto direct = resolve_python_module(root, root / "main.py", module, name);
    auto cached =
        PyModuleResolver(root).resolve(root / "main.py", module, name);
    EXPECT_EQ(direct.has_value(), cached.has_value());
    return direct ? direct->lexically_relative(root).generic_string() : "";
  };
  // Without __init__.py the folder is no package.
  EXPECT_EQ(both("shop.api.routes", std::nullopt), "");
  tree.write("shop/__init__.py", "");
  EXPECT_EQ(both("shop.api.routes", std::nullopt), "api/routes.py");
  EXPECT_EQ(both("shop.api", "routes"), "api/routes.py");
  EXPECT_EQ(both("shop", "main"), "main.py");
  EXPECT_EQ(both("shop", std::nullopt), "__init__.py");
  EXPECT_EQ(both("shopping.api.routes", std::nullopt), "");
  EXPECT_EQ(both("outside", std::nullopt), "");
  // A folder of the same name inside the root comes first.
  tree.write("shop/shop/api/routes.py", "");
  EXPECT_EQ(both("shop.api.routes", std::nullopt), "shop/api/routes.py");
}

// With the walk's listings, a directory the walk listed is not read again:
// the answer is the listing's, whatever changed on disk since.
TEST_F(PyResolve, ListedDirectoriesAreNotReadAgain) {
  tree.write("app/models.py", "");
  tree.write(".tools/lib/models.py", "");
  DirectoryListings listings;
  ASSERT_TRUE(walk_sources(tree.root(), std::nullopt, {}, &listings));
  fs::remove(tree.root() / "app/models.py");
  fs::remove(tree.root() / ".tools/lib/models.py");
  PyModuleResolver walked(tree.root(), &listings);
  auto listed = walked.resolve(tree.root() / "main.py", "app.models", {});
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(tree.root() / "app/models.py", listed->path);
  // A hidden directory, which the walk passes over, is read from the disk.
  EXPECT_FALSE(
      walked.resolve(tree.root() / ".tools/lib/main.py", ".models", {}));
}

TEST_F(PyResolve, LinksLeadingOutsideAreRefused) {
  const fs::path secret = tree.write(tree.outside() / "secret.py", "");
  fs::create_directories(tree.outside() / "pkg");
  tree.write(tree.outside() / "pkg/__init__.py", "");
  fs::create_directories(tree.root() / "app");
  fs::create_symlink(secret, tree.root() / "app/config.py");
  fs::create_symlink(tree.outside() / "pkg", tree.root() / "vendor");
  EXPECT_EQ(resolve("main.py", "app.config", std::nullopt), "");
  EXPECT_EQ(resolve("main.py", "vendor", std::nullopt), "");
  // The next candidate is tried.
  tree.write("app/config/__init__.py", "");
  EXPECT_EQ(resolve("main.py", "app.config", std::nullopt),
            "app/config/__init__.py");
  // A link that stays inside resolves to its target.
  fs::create_symlink(tree.root() / "app/config/__init__.py",
                     tree.root() / "settings.py");
  EXPECT_EQ(resolve("main.py", "settings", std::nullopt),
            "app/config/__init__.py");
}

// Names that a path joins in its own way (separators, empty, dots) resolve
// alike through both entry points.
TEST_F(PyResolve, NamesThatArePathPieces) {
  tree.write("pkg/__init__.py", "");
  tree.write("pkg/sub/mod.py", "");
  tree.write("pkg/sub/__init__.py", "");
  tree.write("pkg/top.py", "");
  struct Case {
    const char* module;
    std::optional<std::string_view> name;
    const char* want;
  };
  const Case cases[] = {
      {"pkg", "sub/mod", "pkg/sub/mod.py"},
      {"pkg", "", "pkg/__init__.py"},
      {"pkg", ".", "pkg/__init__.py"},
      {"pkg", "..", "pkg/__init__.py"},
      {"pkg.sub", "../sub/mod", "pkg/sub/mod.py"},
      {"pkg/sub", "mod", "pkg/sub/mod.py"},
      {"pkg", "/top", "pkg/__init__.py"},
      {".pkg", "top", "pkg/top.py"},
      {"pkg..sub.", "mod", "pkg/sub/mod.py"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " +
                 std::string(c.name.value_or("-")));
    EXPECT_EQ(resolve("main.py", c.module, c.name), c.want);
  }
}

TEST_F(PyResolve, SubmoduleFlag) {
  tree.write("services/__init__.py", "");
  tree.write("services/users.py", "");
  PyModuleResolver resolver(tree.root());
  const fs::path main = tree.root() / "main.py";
  auto users = resolver.resolve(main, "services", "users");
  ASSERT_TRUE(users);
  EXPECT_TRUE(users->submodule);
  auto helper = resolver.resolve(main, "services", "helper");
  ASSERT_TRUE(helper);
  EXPECT_FALSE(helper->submodule);
  auto plain = resolver.resolve(main, "services.users", std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->submodule);
}

// However an import names a file, its record holds the one path block of
// that file: an index keeps one per file, not one per import.
TEST_F(PyResolve, ImportsOfOneFileShareItsPath) {
  tree.write("services/__init__.py", "");
  tree.write("services/users.py", "");
  PyModuleResolver resolver(tree.root());
  const auto as_member =
      resolver.resolve(tree.root() / "main.py", "services", "users");
  const auto relative = resolver.resolve(tree.root() / "services/other.py",
                                         ".users", std::nullopt);
  const auto from_module =
      resolver.resolve(tree.root() / "main.py", "services.users", "helper");
  ASSERT_TRUE(as_member && relative && from_module);
  EXPECT_EQ(*as_member->path, tree.root() / "services/users.py");
  EXPECT_EQ(&*as_member->path, &*relative->path);
  EXPECT_EQ(&*as_member->path, &*from_module->path);
}

TEST(PyFirstCandidate, FirstExistingUnderRoot) {
  testing::TempTree tree;
  const fs::path a = tree.write("a.py", "");
  const fs::path outside = tree.write(tree.outside() / "b.py", "");
  fs::create_directories(tree.root() / "x");
  EXPECT_EQ(first_candidate_under_root(
                {tree.root() / "none.py", outside, tree.root() / "x/../a.py"},
                tree.root()),
            a);
  EXPECT_EQ(first_candidate_under_root({outside}, tree.root()), std::nullopt);
  EXPECT_EQ(first_candidate_under_root({}, tree.root()), std::nullopt);
}

}  // namespace
}  // namespace railvane
