/*
 * Exercises PythonClassFinder, which looks up a class or type alias by the name a module uses for
 * it, then reports the class's kind, bases, text and model fields. Each test fills a PyModuleIndex
 * with small in-memory modules, links them with import records where needed, and only then creates
 * finders over it. Lookups follow re-exports, star imports and base classes, so several tests aim
 * at the limits that stop cycles, long chains and unclosed brackets. Finders may also share one
 * memo of declarations, and must then give the same answers as a finder working alone.
 */
#include "analyzers/contracts/python/class_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/text/unicode_regex.h"
#include "python_test_support.h"
#include "support/cpu_clock.h"

namespace railvane {
namespace {

using testing::add_py_import;
using testing::add_py_module;

// A binding that imports `imported` under `local` (a star import is
// "*" under "*", a module binds "*" under its name).
void add_binding(PyModule& module, const std::string& imported,
                 const std::string& local, const std::string& target) {
  ImportRecord record;
  record.specifier = target;
  record.local_names = {local};
  record.bindings = {{imported, local}};
  // Built with the same path helper that the tests use to find modules in the index, so an import
  // meets its target only if both were made from the same path text.
  record.resolved = testing::py_module_path(target);
  module.imports.push_back(std::move(record));
}

TEST(PythonClassFinder, HeadersKindsAndBases) {
  PyModuleIndex index;
  // The trailing numbers are the 1-based source lines that the cases expect, so a line added here
  // shifts every class after it. Loop and Loop2 take two lines each, hence the steps from 20 to 22
  // and 24.
  const PyModule& models =
      add_py_module(index, "app/models.py",
                    "class UserBase(SQLModel):\n"                    // 1
                    "    email: str\n"                               // 2
                    "class User(UserBase, table=True):\n"            // 3
                    "    id: int\n"                                  // 4
                    "class Page(\n"                                  // 5
                    "    GenericModel,\n"                            // 6
                    "    Generic[T],\n"                              // 7
                    "):\n"                                           // 8
                    "    items: List[T]\n"                           // 9
                    "class Role(str, Enum):\n"                       // 10
                    "    ADMIN = 'admin'\n"                          // 11
                    "class Level(IntEnum):\n"                        // 12
                    "    LOW = 1\n"                                  // 13
                    "class SubRole(Role):\n"                         // 14
                    "    pass\n"                                     // 15
                    "class Plain:\n"                                 // 16
                    "    x: int\n"                                   // 17
                    "class Mixin(Helper):\n"                         // 18
                    "    x: int\n"                                   // 19
                    "class Loop(Loop2):\n    pass\n"                 // 20
                    "class Loop2(Loop):\n    pass\n"                 // 22
                    "class Order(models.BaseModel, metaclass=M):\n"  // 24
                    "    id: int\n"
                    "    class Config:\n"
                    "        orm_mode = True\n");
  struct Case {
    std::string name;
    std::optional<PythonClassKind> kind;  // none: not found
    uint32_t line = 0;
  };
  const Case cases[] = {
      {"UserBase", PythonClassKind::Model, 1},
      {"User", PythonClassKind::Model, 3},
      {"Page", PythonClassKind::Model, 5},
      {"Role", PythonClassKind::Enum, 10},
      {"Level", PythonClassKind::Enum, 12},
      {"SubRole", PythonClassKind::Enum, 14},
      {"Plain", PythonClassKind::Other, 16},
      {"Mixin", PythonClassKind::Other, 18},
      {"Loop", PythonClassKind::Other, 20},
      {"Order", PythonClassKind::Model, 24},
      {"Config", std::nullopt},  // nested, not top level
      {"Use", std::nullopt},
  };
  PythonClassFinder finder(index);
  for (const Case& c : cases) {
    const PythonClass* cls = finder.find_class(models, c.name);
    ASSERT_EQ(cls != nullptr, c.kind.has_value()) << c.name;
    if (!cls) continue;
    EXPECT_EQ(finder.kind(*cls), *c.kind) << c.name;
    EXPECT_EQ(cls->line, c.line) << c.name;
    EXPECT_EQ(cls->name, c.name);
  }
  const PythonClass* page = finder.find_class(models, "Page");
  ASSERT_TRUE(page);
  // A base list spread over lines is trimmed item by item, and its trailing comma adds no empty
  // base.
  EXPECT_EQ(page->bases,
            (std::vector<std::string_view>{"GenericModel", "Generic[T]"}));
  // The body offset is relative to the class's text and points just past the header's colon, so
  // the body starts with the line feed.
  EXPECT_EQ(page->text.substr(page->body), "\n    items: List[T]\n");
  const PythonClass* user = finder.find_class(models, "User");
  ASSERT_TRUE(user);
  // The keyword argument table=True is not a base.
  EXPECT_EQ(user->bases, (std::vector<std::string_view>{"UserBase"}));

  // Finders that share the declarations read the module once: both see one
  // class object, and find what a finder of its own finds.
  const ModuleTable<PyModule> table(index.modules);
  // The finders receive the memo's address, so it is declared before them and destroyed after
  // them. The table is made once the index has its module.
  const PythonDeclarationMemo memo(table);
  PythonClassFinder first(index, &memo);
  PythonClassFinder second(index, &memo);
  for (const Case& c : cases) {
    const PythonClass* own = finder.find_class(models, c.name);
    const PythonClass* shared = first.find_class(models, c.name);
    // Compares pointers, not contents: both finders must return the very same object, or both
    // nothing. The separate finder may hold its own copy, so it is compared below by text, bases
    // and kind.
    EXPECT_EQ(second.find_class(models, c.name), shared) << c.name;
    ASSERT_EQ(shared != nullptr, own != nullptr) << c.name;
    if (!shared) continue;
    EXPECT_EQ(shared->text, own->text) << c.name;
    EXPECT_EQ(shared->bases, own->bases) << c.name;
    EXPECT_EQ(second.kind(*shared), finder.kind(*own)) << c.name;
  }
}

// A class's text runs to where the top-level declaration pattern first
// matches after its header, as a reference compile of the pattern finds it
// on the whole rest of the module: declarations after white space outside
// ASCII, words that only begin like one, a long body past ASCII.
TEST(PythonClassFinder, TextEndsAtTheNextTopLevelDeclaration) {
  // With (?m) the "^" matches at each line start, so indented declarations do not count. The white
  // space required after the keyword is what rules out "defined" and "classy".
  const auto reference =
      UnicodeRegex::compile(R"((?m)^(?:class|def|async\s+def)\s+)");
  ASSERT_TRUE(reference.has_value());
  std::string long_body;
  // Each of the 300 lines holds two letters of two bytes, so byte and character offsets drift
  // apart by 600 over the body; an end counted in characters would be wrong.
  for (int i = 0; i < 300; ++i)
    long_body += "    # caf\xc3\xa9 num\xc3\xa9ro " + std::to_string(i) + "\n";
  // In the third tail the white space between async and def spans a line feed, and the match
  // begins at async. "async define" fails because "def" is not followed by white space. Literals
  // are split after the hex escapes because the B that follows is itself a hex digit and would be
  // read as part of the escape.
  const std::string tails[] = {
      "def f():\n    pass\n",
      "defined = 1\nclassy = 2\nasync def g():\n    pass\n",
      "async\t\n  def g(): pass\n",
      "async define = 1\nclass\xc2\xa0"
      "B: pass\n",
      "class\xe2\x80\x83"
      "B: pass\n",
      "class\xc3\xa9"
      "B: pass\ndef\n\nh(): pass\n",
      "    def method(self): pass\n\tclass Inner: pass\n",
      "",
  };
  for (const std::string& tail : tails) {
    for (const std::string& body : {std::string("    x: int\n"), long_body}) {
      const std::string source = "class A(Base):\n" + body + tail;
      // Shows only the tail on failure, which identifies the case without printing the long body.
      SCOPED_TRACE(source.substr(source.size() - tail.size()));
      PyModuleIndex index;
      const PyModule& module = add_py_module(index, "m.py", source);
      PythonClassFinder finder(index);
      const PythonClass* cls = finder.find_class(module, "A");
      ASSERT_TRUE(cls);
      const size_t body_start = cls->body;
      // The search starts after the header, since class A itself would match at offset 0. The
      // match position is relative to that substring, so body_start is added back to get an offset
      // in the source.
      const auto next =
          reference->find(std::string_view(source).substr(body_start));
      const size_t end = next ? body_start + next->start() : source.size();
      EXPECT_EQ(cls->text, std::string_view(source).substr(0, end));
    }
  }
}

// Where real projects keep their models: re-exported by a package's
// __init__.py, behind a star import, as `module.Model`, several hops away.
TEST(PythonClassFinder, ThroughImportsReExportsAndStars) {
  PyModuleIndex index;
  // This reference, like the package and loop ones below, is used after more modules have been
  // added, so the index must not move its modules as it grows.
  PyModule& routes = add_py_module(index, "app/routes.py",
                                   "class Local(BaseModel):\n    a: int\n");
  add_py_module(index, "app/models/item.py",
                "class Item(BaseModel):\n    a: int\n"
                "class Hidden(BaseModel):\n    a: int\n");
  PyModule& package = add_py_module(index, "app/models/__init__.py", "");
  // The package passes on Item but not Hidden, which matters for the models.Hidden case below.
  add_py_import(package, {"Item"}, "app/models/item.py");
  PyModule& star = add_py_module(index, "app/schemas.py", "");
  add_binding(star, "*", "*", "app/models/item.py");
  add_py_module(index, "app/other.py", "class Item(BaseModel):\n    b: int\n");
  PyModule& loop_a = add_py_module(index, "app/loop_a.py", "");
  PyModule& loop_b = add_py_module(index, "app/loop_b.py", "");
  // Each of the two modules imports Cycle from the other and neither defines it, so the search
  // must notice the circle and find nothing.
  add_py_import(loop_a, {"Cycle"}, "app/loop_b.py");
  add_py_import(loop_b, {"Cycle"}, "app/loop_a.py");

  add_py_import(routes, {"Missing"}, "");
  add_py_import(routes, {"Item"}, "app/models/__init__.py");
  add_py_import(routes, {"Item"}, "app/other.py");  // the first import wins
  add_binding(routes, "Item", "Renamed", "app/models/item.py");
  add_binding(routes, "*", "models", "app/models/__init__.py");
  add_binding(routes, "*", "schemas", "app/schemas.py");
  add_binding(routes, "*", "*", "app/schemas.py");
  add_py_import(routes, {"Cycle"}, "app/loop_a.py");
  add_py_import(routes, {"Gone"}, "app/gone.py");  // not in the index

  struct Case {
    std::string name;
    std::optional<std::string> module;
  };
  // When the qualifier does not lead to the class, the last segment is looked up in the asking
  // module itself. That is how models.Hidden is found through the star import, and how other.Local
  // gives the local class although "other" is not bound. Local.a finds nothing, as a is a field
  // and not a class.
  const Case cases[] = {
      {"Local", "app/routes.py"},
      {"Item", "app/models/item.py"},
      {"Renamed", "app/models/item.py"},  // `import Item as Renamed`
      {"models.Item", "app/models/item.py"},
      {"schemas.Hidden", "app/models/item.py"},
      {"Hidden", "app/models/item.py"},         // through the star import
      {"models.Hidden", "app/models/item.py"},  // Hidden as seen here
      {"Missing", std::nullopt},
      {"Cycle", std::nullopt},
      {"Gone", std::nullopt},
      {"Local.a", std::nullopt},
      {"other.Local", "app/routes.py"},
  };
  PythonClassFinder finder(index);
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {  // remembered lookups agree
      const PythonClass* found = finder.find_class(routes, c.name);
      ASSERT_EQ(found != nullptr, c.module.has_value()) << c.name;
      if (found) {
        EXPECT_EQ(found->module->display_path, *c.module) << c.name;
      }
    }
  }
}

// A chain of re-exports is followed for 8 imports, no further.
TEST(PythonClassFinder, ReExportHops) {
  PyModuleIndex index;
  // Modules m0 to m8 each import Far from the next one and only m9 defines it. From m1 that takes
  // 8 imports, the last number allowed; from m0 it takes 9.
  for (int i = 0; i <= 9; ++i) {
    PyModule& m =
        add_py_module(index, "m" + std::to_string(i) + ".py",
                      i == 9 ? "class Far(BaseModel):\n    a: int\n" : "");
    if (i < 9) add_py_import(m, {"Far"}, "m" + std::to_string(i + 1) + ".py");
  }
  PythonClassFinder finder(index);
  // Two failed lookups would also compare equal, so the next check is needed to show that the
  // class was found.
  EXPECT_EQ(
      finder.find_class(*index.find(testing::py_module_path("m1.py")), "Far"),
      finder.find_class(*index.find(testing::py_module_path("m9.py")), "Far"));
  EXPECT_TRUE(
      finder.find_class(*index.find(testing::py_module_path("m1.py")), "Far"));
  EXPECT_FALSE(
      finder.find_class(*index.find(testing::py_module_path("m0.py")), "Far"));
}

TEST(PythonClassFinder, AnnotatedAliases) {
  PyModuleIndex index;
  add_py_module(index, "app/deps.py",
                "SessionDep = Annotated[Session, Depends(get_db)]\n"
                "TokenDep: TypeAlias = Annotated[\n"
                "    str, Depends(reusable_oauth2)\n"
                "]\n"
                "Plain = int\n");
  PyModule& routes = add_py_module(index, "app/routes.py",
                                   "PageQuery = Annotated[int, Query(ge=1)]\n");
  add_py_import(routes, {"SessionDep", "TokenDep", "Plain"}, "app/deps.py");
  PythonClassFinder finder(index);
  auto session = finder.find_alias(routes, "SessionDep");
  ASSERT_TRUE(session);
  // The annotation is the right-hand side as written, without the name or a TypeAlias marker.
  EXPECT_EQ(session->annotation, "Annotated[Session, Depends(get_db)]");
  EXPECT_EQ(session->module->display_path, "app/deps.py");
  auto token = finder.find_alias(routes, "TokenDep");
  ASSERT_TRUE(token);
  // Line breaks and indentation inside the brackets are kept.
  EXPECT_EQ(token->annotation,
            "Annotated[\n    str, Depends(reusable_oauth2)\n]");
  auto page = finder.find_alias(routes, "PageQuery");
  ASSERT_TRUE(page);
  // The module reported is the one that declares the alias, here the asking module and for
  // SessionDep app/deps.py. Names inside the annotation have to be read in that module.
  EXPECT_EQ(page->module, &routes);
  EXPECT_FALSE(finder.find_alias(routes, "Plain"));
  // The lookup takes a name; an annotation written out in full is not an alias.
  EXPECT_FALSE(finder.find_alias(routes, "Annotated[int, Query()]"));
}

// A union of types under a name is an alias too; an assignment of other
// values joined by `|` is not.
TEST(PythonClassFinder, UnionAliases) {
  PyModuleIndex index;
  // Cat and Pet refer to each other, which is harmless here because a lookup returns the text of
  // one alias without expanding the names in it.
  const PyModule& module = add_py_module(index, "app/schemas.py",
                                         "Pet = Cat | Dog  # the two kinds\n"
                                         "Update = (\n"
                                         "    CatUpdate\n"
                                         "    | models.DogUpdate\n"
                                         ")\n"
                                         "Either: TypeAlias = Union[Cat, Dog]\n"
                                         "Optional = Cat | None\n"
                                         "Flags = READ | WRITE | 4\n"
                                         "Called = make() | Dog\n"
                                         "Sum = (a + b)\n"
                                         "One = (Cat)\n"
                                         "Cat = Pet | Dog\n"
                                         "class Dog(BaseModel):\n"
                                         "    pass\n"
                                         "Dog = Cat | Pet\n");
  PythonClassFinder finder(index);
  // Enclosing parentheses are dropped but the white space inside them stays, and a trailing
  // comment is cut off, which leaves the two spaces after "Cat | Dog". Flags fails on the number
  // 4, Called on the call, and Sum and One because they contain no "|".
  const struct {
    const char* name;
    std::optional<std::string> annotation;
  } cases[] = {
      {"Pet", "Cat | Dog  "},
      {"Update", "\n    CatUpdate\n    | models.DogUpdate\n"},
      {"Either", "Union[Cat, Dog]"},
      {"Optional", "Cat | None"},
      {"Flags", std::nullopt},
      {"Called", std::nullopt},
      {"Sum", std::nullopt},
      {"One", std::nullopt},
      {"Cat", "Pet | Dog"},
      {"Dog", std::nullopt},  // the class comes first
  };
  for (const auto& c : cases) {
    const auto alias = finder.find_alias(module, c.name);
    EXPECT_EQ(alias ? std::optional<std::string>(std::string(alias->annotation))
                    : std::nullopt,
              c.annotation)
        << c.name;
  }
}

// Bases' fields first, in the order Pydantic collects them (the last base
// first), overridden in place by name; each field read in the module of
// the class that declares it.
TEST(PythonClassFinder, InheritedFields) {
  PyModuleIndex index;
  add_py_module(index, "app/base.py",
                "class Stamped(BaseModel):\n"
                "    created: datetime\n"
                "    note: str\n");
  PyModule& models = add_py_module(index, "app/models.py",
                                   "class Named(BaseModel):\n"
                                   "    name: str\n"
                                   "    note: int\n"
                                   "class Item(Named, Stamped):\n"
                                   "    price: float\n"
                                   "    name: str | None = None\n"
                                   "class Deep(Item):\n"
                                   "    extra: int\n");
  add_py_import(models, {"Stamped"}, "app/base.py");
  PythonClassFinder finder(index);
  const PythonClass* deep = finder.find_class(models, "Deep");
  ASSERT_TRUE(deep);
  std::vector<std::string> seen;
  for (const ModelField& field : finder.fields(*deep)) {
    seen.push_back(field.owner->name + "." + std::string(field.field.name) +
                   ":" + std::string(field.field.annotation));
  }
  // Stamped gives created and note; Named then replaces note in its place and appends name. Item
  // replaces name in its place and appends price, and Deep appends extra. An override thus keeps
  // the old position but takes the new owner and annotation, and the default "= None" is not part
  // of the annotation.
  const std::vector<std::string> expected = {
      "Stamped.created:datetime", "Named.note:int", "Item.name:str | None",
      "Item.price:float", "Deep.extra:int"};
  EXPECT_EQ(seen, expected);
}

// Bases that refer to each other, or run deeper than 16 classes, end.
TEST(PythonClassFinder, BaseChainsEnd) {
  std::string source = "class C0(BaseModel):\n    f0: int\n";
  // Each class derives from the one before it and adds one field, so Cn stands n steps above C0,
  // the only class in the chain that names BaseModel.
  for (int i = 1; i <= 20; ++i) {
    source += "class C" + std::to_string(i) + "(C" + std::to_string(i - 1) +
              "):\n    f" + std::to_string(i) + ": int\n";
  }
  source += "class A(B):\n    a: int\nclass B(A):\n    b: int\n";
  PyModuleIndex index;
  const PyModule& module = add_py_module(index, "m.py", source);
  PythonClassFinder finder(index);
  // C16 reaches C0 in 16 steps and is still a model. C17 needs one more, so the search gives up
  // before it meets BaseModel and the kind falls back to Other.
  EXPECT_EQ(finder.kind(*finder.find_class(module, "C16")),
            PythonClassKind::Model);
  EXPECT_EQ(finder.kind(*finder.find_class(module, "C17")),
            PythonClassKind::Other);
  // The fields f0 to f16, so the whole chain is collected at the deepest level allowed.
  EXPECT_EQ(finder.fields(*finder.find_class(module, "C16")).size(), 17u);
  EXPECT_EQ(finder.kind(*finder.find_class(module, "A")),
            PythonClassKind::Other);
  // Only one field, though A and B declare one each: the circle ends the collection instead of
  // repeating or failing.
  EXPECT_EQ(finder.fields(*finder.find_class(module, "A")).size(), 1u);
}

// Headers whose base list never closes, and aliases whose bracket never
// closes, read a bounded window each within a bounded budget per module.
TEST(PythonClassFinder, UnclosedHeadersStayLinear) {
  std::string source;
  // Every round leaves one parenthesis and one bracket open. Reading each of these 200000 openings
  // to the end of the source would cost quadratic time.
  for (int i = 0; i < 100000; ++i) {
    source += "class A" + std::to_string(i) + "(Base,\n";
    source += "X" + std::to_string(i) + " = Annotated[int,\n";
  }
  source += "class Last(BaseModel):\n    a: int\n";
  PyModuleIndex index;
  const PyModule& module = add_py_module(index, "m.py", source);
  PythonClassFinder finder(index);
  const auto start = testing::CpuClock::now();
  // Last comes after all the broken headers, so this also shows that using up the budget for them
  // does not hide a well-formed class further down.
  const PythonClass* last = finder.find_class(module, "Last");
  // An alias whose bracket never closes is reported as absent, not cut short at the end of the
  // window.
  EXPECT_FALSE(finder.find_alias(module, "X1"));
  EXPECT_LT(testing::CpuClock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(last);
  EXPECT_EQ(finder.kind(*last), PythonClassKind::Model);
}

}  // namespace
}  // namespace railvane
