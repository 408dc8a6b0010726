// Dependency aliases, `SessionDep = Annotated[Session, Depends(get_db)]`:
// read once per module, found in the module or through the import that
// binds the name, and given to the functions whose parameters use them.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analyzers/fastapi/dependencies.h"
#include "analyzers/text/unicode_regex.h"
#include "support/cpu_clock.h"

namespace railvane {
namespace {

PyModule& add_module(PyModuleIndex& index, const std::string& path,
                     std::string source) {
  PyModule module;
  module.path = path;
  module.display_path = path.substr(1);
  module.source = std::move(source);
  return index.modules[module.path] = std::move(module);
}

void import_names(PyModule& module, const std::vector<std::string>& names,
                  const std::string& target) {
  ImportRecord record;
  record.specifier = "deps";
  for (const std::string& name : names) {
    record.local_names.push_back(name);
    record.bindings.push_back({name, name});
  }
  record.resolved = std::filesystem::path(target);
  module.imports.push_back(std::move(record));
}

std::vector<std::string> names_of(const DependencyMap& map) {
  std::vector<std::string> out;
  for (const auto& [name, target] : map) {
    out.push_back(
        name +
        (target ? "@" + target->file.string() + ":" + target->function : ""));
  }
  return out;
}

constexpr const char* kDeps =
    "from app.db import get_db\n"
    "SessionDep = Annotated[Session, Depends(get_db)]\n"
    "TokenDep: TypeAlias = Annotated[\n"
    "    str, Security(oauth, scopes=['a'])\n"
    "]\n"
    "PageDep = Annotated[int, Query(ge=1)]\n"
    "Broken = Annotated[str, Depends(\n";

TEST(DependencyAliases, ReadAndFoundThroughImports) {
  PyModuleIndex index;
  PyModule& deps = add_module(index, "/gen/deps.py", kDeps);
  import_names(deps, {"get_db"}, "/gen/db.py");
  add_module(index, "/gen/db.py", "def get_db():\n    pass\n");
  PyModule& routes =
      add_module(index, "/gen/routes.py",
                 "OwnDep = Annotated[User, Depends(current_user)]\n");
  import_names(routes, {"SessionDep", "TokenDep", "PageDep"}, "/gen/deps.py");

  const DependencyAliases aliases = dependency_aliases(deps);
  std::vector<std::string> read;
  for (const auto& [name, map] : aliases) read.push_back(name);
  EXPECT_EQ(read, (std::vector<std::string>{"SessionDep", "TokenDep"}));

  DependencyAliasCache cache(index);
  const std::string text =
      "def h(session: SessionDep, token: TokenDep = None,\n"
      "      page: PageDep, me: OwnDep, other: Other, x: int):\n"
      "    data = {'k': SessionDep}\n";
  EXPECT_EQ(names_of(alias_depends_targets(routes, text, cache)),
            (std::vector<std::string>{
                "current_user@/gen/routes.py:current_user",
                "get_db@/gen/db.py:get_db", "oauth@/gen/deps.py:oauth"}));
  EXPECT_TRUE(alias_depends_targets(routes, "def h(x: int):", cache).empty());
}

// The index-wide table answers as the per-thread cache does: the module's
// own aliases first, then the first import that binds the name, and
// nothing through a module the index lacks or a shadowing import.
TEST(DependencyAliases, TableAnswersAsTheCache) {
  PyModuleIndex index;
  add_module(index, "/gen/deps.py", kDeps);
  add_module(index, "/gen/plain.py", "x = 1\n");
  PyModule& routes =
      add_module(index, "/gen/routes.py",
                 "OwnDep = Annotated[User, Depends(current_user)]\n");
  // The first import of TokenDep binds it, to a module without aliases.
  import_names(routes, {"TokenDep"}, "/gen/plain.py");
  import_names(routes, {"SessionDep", "TokenDep"}, "/gen/deps.py");
  import_names(routes, {"Gone"}, "/gen/missing.py");
  PyModule& bare = add_module(index, "/gen/bare.py", "");
  import_names(bare, {"Thing"}, "/gen/plain.py");

  DependencyAliasTable table;
  for (const auto& [path, module] : index.modules)
    table.add(path, module, dependency_aliases(module));
  EXPECT_TRUE(table.reaches_any(routes));
  EXPECT_FALSE(table.reaches_any(bare));

  struct Case {
    const PyModule* module;
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {&routes,
       "def h(s: SessionDep, me: OwnDep):",
       {"current_user@/gen/routes.py:current_user",
        "get_db@/gen/deps.py:get_db"}},
      {&routes, "def h(t: TokenDep, b: Gone, c: PageDep):", {}},
      {&bare, "def h(t: Thing, s: SessionDep):", {}},
  };
  DependencyAliasCache cache(index);
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(alias_depends_targets(*c.module, c.text, table)),
              c.names)
        << c.text;
    EXPECT_EQ(names_of(alias_depends_targets(*c.module, c.text, cache)),
              c.names)
        << c.text;
  }
}

// A function that takes an alias depends on what the alias names, so the
// routes that depend on that function reach it too.
TEST(DependencyAliases, FunctionDependencies) {
  PyModuleIndex index;
  add_module(index, "/gen/deps.py",
             "SessionDep = Annotated[Session, Depends(get_db)]\n"
             "def get_db():\n"
             "    pass\n"
             "def current_user(session: SessionDep):\n"
             "    pass\n");
  PyModule& routes = add_module(index, "/gen/routes.py",
                                "def helper(session: SessionDep):\n"
                                "    pass\n");
  import_names(routes, {"SessionDep"}, "/gen/deps.py");
  DependencyAliasTable table;
  for (const auto& [path, module] : index.modules)
    table.add(path, module, dependency_aliases(module));
  auto at = [&](const std::string& file, const std::string& function) {
    const FunctionDependencies functions =
        function_dependencies(index.modules.at(file), table);
    auto it = functions.find(function);
    return it == functions.end() ? std::vector<std::string>{}
                                 : names_of(it->second);
  };
  EXPECT_EQ(at("/gen/deps.py", "current_user"),
            (std::vector<std::string>{"get_db@/gen/deps.py:get_db"}));
  EXPECT_EQ(at("/gen/routes.py", "helper"),
            (std::vector<std::string>{"get_db@/gen/deps.py:get_db"}));
}

// Aliases whose bracket never closes read a bounded window each, and the
// module's whole reading is bounded: thousands of them stay fast.
TEST(DependencyAliases, UnclosedBracketsStayLinear) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "X = Annotated[Depends(f)\n";
  PyModule module;
  module.path = "/gen/big.py";
  module.source = source;
  const auto start = testing::CpuClock::now();
  EXPECT_TRUE(dependency_aliases(module).empty());
  EXPECT_LT(testing::CpuClock::now() - start, std::chrono::seconds(5));
}

// Depends(...) and Security(...) targets are found as the pattern itself
// finds them, whatever stands outside ASCII around or within them: a
// reference compile of the pattern reads each text whole.
TEST(DependsTargets, MatchAsThePatternOutsideAscii) {
  const auto reference = UnicodeRegex::compile(
      R"(\b(?:Depends|Security)\s*\(\s*([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*))");
  ASSERT_TRUE(reference.has_value());
  const std::string docstring =
      "    \"\"\"Gets the caf\xc3\xa9's user.\"\"\"\n";
  std::vector<std::string> texts = {
      "def h(db=Depends(get_db)):\n" + docstring,
      "def h(db=Depends( get_db ), u=Security(auth.user, scopes=[])):\n" +
          docstring,
      // A name that goes on outside ASCII, and white space outside ASCII.
      "def h(db=Depends(get_db\xc3\xa9)):\n",
      "def h(db=Depends(\xc2\xa0get_db)):\n",
      "def h(db=Depends\xe2\x80\x83(get_db)):\n",
      // A word character before the word, ASCII or not; a space outside
      // ASCII, or a byte that is not UTF-8, before it.
      "def h(a=MyDepends(x), b=\xc3\xa9"
      "Depends(y), c=\xe2\x80\x83"
      "Depends(z)):",
      "def h(a=\x80"
      "Depends(x), b=\xc3"
      "Depends(y)):",
      // No target: a class dependency, and a word in prose.
      "def h(p=Depends(), q=Depends(\n  )):\n    # Depends on the "
      "caf\xc3\xa9\n",
      // Overlaps: the search goes on after each match.
      "x = XDepends(Depends(y)) + Depends(Depends(z)) + "
      "Security(Depends(w))\xc3\xa9",
      "Depends(a.b.c\xc3\xa9.d)",
      "Security(\n\tm.n\n)\xc3\xa9",
  };
  // Long dotted names, and names as long as a window of some kilobytes.
  texts.push_back("Depends(" + std::string(247, 'a') + ".b)");
  texts.push_back("Depends(" + std::string(246, 'a') + ".b)");
  texts.push_back("Security(" + std::string(4000, 'c') + ")");
  PyModule module;
  module.path = "/gen/routes.py";
  for (const std::string& text : texts) {
    std::set<std::string> expected;
    for (const RegexMatch& match : reference->find_all(text)) {
      const std::string_view target = match.group(text, 1);
      expected.insert(std::string(target.substr(target.rfind('.') + 1)));
    }
    std::set<std::string> found;
    for (const auto& [name, target] : depends_targets(module, text))
      found.insert(name);
    EXPECT_EQ(found, expected) << text;
  }
  EXPECT_EQ(depends_targets(module, texts[2]).count("get_db\xc3\xa9"), 1u);
  EXPECT_EQ(depends_targets(module, texts[3]).count("get_db"), 1u);
}

// The aliases a def's annotations name are found as the annotation pattern
// itself finds them, whatever stands outside ASCII in the def or around a
// name: a reference compile of the pattern reads each text whole.
TEST(AliasAnnotations, MatchAsThePatternOutsideAscii) {
  const auto reference =
      UnicodeRegex::compile(R"(:[ \t]*([A-Za-z_]\w*)[ \t]*(?:[,)=#\r\n]|$))");
  ASSERT_TRUE(reference.has_value());
  PyModuleIndex index;
  const PyModule& module =
      add_module(index, "/gen/routes.py",
                 "A = Annotated[int, Depends(dep_a)]\n"
                 "B = Annotated[int, Depends(dep_b)]\n"
                 "Caf\xc3\xa9 = Annotated[int, Depends(dep_c)]\n");
  DependencyAliasTable aliases;
  aliases.add(module.path, module, dependency_aliases(module));
  const std::map<std::string, std::string> dependency_of = {
      {"A", "dep_a"}, {"B", "dep_b"}, {"Caf\xc3\xa9", "dep_c"}};
  const std::string docstring = "    \"\"\"Le caf\xc3\xa9 du jour.\"\"\"\n";
  std::vector<std::string> texts = {
      "def h(a: A, b: B):\n" + docstring,
      "def h(a:\tA\t, b : B=None, c:A#x\n):\n" + docstring,
      // A name outside ASCII, a space outside ASCII after a name, a name
      // that goes on outside ASCII.
      "def h(c: Caf\xc3\xa9, a: A):\n",
      "def h(a: A\xc2\xa0, b: B):\n",
      "def h(a: A\xc3\xa9x, b:\xc2\xa0"
      "B):\n",
      // At the very end, after colons in a row, before other punctuation.
      "x: A",
      "x: A ",
      "a:b:A,:: B)",
      "d: dict[str, A], e: A.b, f: A(",
      "def h(a: A" + std::string(5000, ' ') + ", b: B):\n" + docstring,
  };
  for (const std::string& text : texts) {
    std::set<std::string> expected;
    for (const RegexMatch& match : reference->find_all(text)) {
      auto it = dependency_of.find(std::string(match.group(text, 1)));
      if (it != dependency_of.end()) expected.insert(it->second);
    }
    std::set<std::string> found;
    for (const auto& [name, target] :
         alias_depends_targets(module, text, aliases))
      found.insert(name);
    EXPECT_EQ(found, expected) << text;
  }
}

// Texts of many words stay linear: each word's window reads only its own
// call, and a text where only the pattern can tell is searched once.
TEST(DependsTargets, ManyWordsStayLinear) {
  PyModule module;
  module.path = "/gen/big.py";
  const std::vector<std::string> pieces = {"Depends(a) ", "Depends(\xc2\xa0",
                                           "\xc3\xa9"
                                           "Depends(x ",
                                           "Security(\n"};
  for (const std::string& piece : pieces) {
    std::string text;
    while (text.size() < (2u << 20)) text += piece;
    text += "\xc3\xa9";
    const auto start = testing::CpuClock::now();
    (void)depends_targets(module, text);
    EXPECT_LT(testing::CpuClock::now() - start, std::chrono::seconds(5))
        << piece;
  }
}

}  // namespace
}  // namespace railvane
