/*
 * Pins how a project's frameworks are found from its package.json text, its Python dependency text
 * and its indexed sources, and holds the framework table to the code that reads it. Each detection
 * row is one small project built in memory and put through both detect_frameworks and
 * js_syntax_wanted, so the two cannot disagree on whether JavaScript is mapped. The table test
 * walks kFrameworks itself, so a new row is checked without an edit here.
 */
#include "analyzers/frameworks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/registry.h"
#include "core/config/config.h"
#include "core/framework.h"

namespace railvane {
namespace {

using Set = std::set<Framework>;

using Files = std::vector<std::pair<std::string, std::string>>;

// An index of in-memory modules below "/root", keyed by display path.
template <class Index>
Index index_of(Files files) {
  // The module type is taken from the index's own map, so one body fills both the JavaScript and
  // the Python index. Only path, display path and source are set; the other fields keep their
  // defaults, as nothing is parsed here.
  Index index;
  for (auto& [display, source] : files) {
    typename decltype(Index::modules)::mapped_type module;
    module.path = "/root/" + display;
    module.display_path = display;
    module.source = source;
    // The display path "src/r.js" is stored under the key "/root/src/r.js". The module is moved in
    // last, once its fields are set.
    index.modules.emplace(module.path, std::move(module));
  }
  return index;
}

// Lets a table row give its sources as a braced list of display path and text.
JsModuleIndex js_index(Files files) {
  return index_of<JsModuleIndex>(std::move(files));
}
PyModuleIndex py_index(Files files) {
  return index_of<PyModuleIndex>(std::move(files));
}

// Detection is a test on text, and the rows fix how loose it is. A quoted "next" counts even among
// keywords, while "nextjs-progressbar" does not; "fastapi" counts in any case, inside a longer
// package name and in a comment; "FastAPI (" with a blank does not. Sources and manifests are
// consulted only when Auto is asked for or the request is empty.
TEST(DetectFrameworks, ManifestAndSourceTests) {
  const std::string next_app =
      R"({"dependencies": {"next": "14.0.0", "react": "18"}})";
  struct Case {
    const char* what;
    std::vector<Framework> requested;
    JsModuleIndex js;
    PyModuleIndex py;
    std::string package_json;
    // Text of the Python dependency files. The rows that are not about it pass a lone newline,
    // which names no package.
    std::string python;
    // A set, so neither the order of the request nor a repeated value can change the comparison.
    Set expected;
  };
  const Case cases[] = {
      {"nothing at all", {Framework::Auto}, {}, {}, "", "\n", {}},
      {"empty request is auto", {}, {}, {}, next_app, "\n", {Framework::Next}},
      {"next by manifest",
       {Framework::Auto},
       {},
       {},
       next_app,
       "\n",
       {Framework::Next}},
      {"next mentioned anywhere in quotes",
       {Framework::Auto},
       {},
       {},
       R"({"keywords": ["next"]})",
       "\n",
       {Framework::Next}},
      {"nextjs-progressbar is not next",
       {Framework::Auto},
       {},
       {},
       R"({"dependencies": {"nextjs-progressbar": "1"}})",
       "\n",
       {}},
      {"next by an app route file",
       {Framework::Auto},
       js_index({{"src/app/users/route.ts", ""}}),
       {},
       "",
       "\n",
       {Framework::Next}},
      {"pages api file is not next",
       {Framework::Auto},
       js_index({{"pages/api/users.ts", ""}}),
       {},
       "",
       "\n",
       {}},
      {"express by manifest",
       {Framework::Auto},
       {},
       {},
       R"({"dependencies": {"express": "^4"}})",
       "\n",
       {Framework::Express}},
      {"express by express()",
       {Framework::Auto},
       js_index({{"src/server.js", "const app = express();"}}),
       {},
       "",
       "\n",
       {Framework::Express}},
      {"express by express.Router",
       {Framework::Auto},
       js_index({{"src/r.js", "const r = express.Router({})"}}),
       {},
       "",
       "\n",
       {Framework::Express}},
      {"an import alone is not express",
       {Framework::Auto},
       js_index({{"src/server.js", "import express from 'express';"}}),
       {},
       "",
       "\n",
       {}},
      {"fastapi in requirements, any case",
       {Framework::Auto},
       {},
       {},
       "",
       "\nFastAPI>=0.100\n",
       {Framework::FastApi}},
      {"fastapi-users in pyproject",
       {Framework::Auto},
       {},
       {},
       "",
       "dependencies = [\"fastapi-users\"]\n",
       {Framework::FastApi}},
      {"fastapi in a comment",
       {Framework::Auto},
       {},
       {},
       "",
       "# we moved off fastapi\n",
       {Framework::FastApi}},
      {"FastAPI( in a source",
       {Framework::Auto},
       {},
       py_index({{"main.py", "app = FastAPI()"}}),
       "",
       "\n",
       {Framework::FastApi}},
      {"APIRouter( in a source",
       {Framework::Auto},
       {},
       py_index({{"r.py", "router = APIRouter(prefix='/x')"}}),
       "",
       "\n",
       {Framework::FastApi}},
      {"a blank before the parenthesis",
       {Framework::Auto},
       {},
       py_index({{"main.py", "app = FastAPI ()"}}),
       "",
       "\n",
       {}},
      {"explicit express ignores everything else",
       {Framework::Express},
       js_index({{"app/x/route.ts", ""}}),
       py_index({{"m.py", "FastAPI("}}),
       next_app,
       "fastapi\n",
       {Framework::Express}},
      {"auto plus express adds detection",
       {Framework::Auto, Framework::Express},
       {},
       {},
       next_app,
       "\n",
       {Framework::Next, Framework::Express}},
      {"repeated values count once",
       {Framework::FastApi, Framework::Next, Framework::FastApi},
       {},
       {},
       "",
       "\n",
       {Framework::Next, Framework::FastApi}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        detect_frameworks(c.requested, c.js, c.py, c.package_json, c.python),
        c.expected)
        << c.what;
    // The JavaScript index parses its modules exactly when a JavaScript
    // framework is mapped: from the start, or once a module asks.
    const bool js_mapped = c.expected.count(Framework::Next) != 0 ||
                           c.expected.count(Framework::Express) != 0;
    // A null result means that the modules are parsed from the start; otherwise it is a test put
    // to one module at a time. "next by manifest" has no modules at all, so it passes only with
    // null; "nothing at all" passes only with a test.
    const JsSyntaxTest wanted =
        js_syntax_wanted(c.requested, c.package_json, c.python);
    bool parses = wanted == nullptr;
    // One module that asks is enough. When wanted is null, parses is already true, and the short
    // circuit keeps the null pointer from being called.
    for (const auto& [path, module] : c.js.modules)
      parses = parses || wanted(module);
    EXPECT_EQ(parses, js_mapped) << c.what;
  }
}

// Every name of the framework table is accepted by the command line's parser
// and by configuration validation alike, and stands for its own row; every
// framework but Auto has exactly one analyzer, in table order.
TEST(FrameworkTable, NamesAndAnalyzersMatchTheTable) {
  // Map names seen so far, leaving out Auto; a name that two frameworks share makes the insert
  // below fail.
  std::set<std::string_view> map_names;
  for (const FrameworkNames& row : kFrameworks) {
    for (std::string_view name : row.accepted) {
      // Accepted names may be padded with empty entries, which are not names to parse.
      if (name.empty()) continue;
      auto parsed = parse_framework(name);
      ASSERT_TRUE(parsed.has_value()) << name;
      EXPECT_EQ(*parsed, row.framework) << name;
      // A fresh default configuration for each name, so the frameworks list is the one setting
      // that differs from the defaults.
      RailvaneConfig config = default_config();
      config.frameworks = {std::string(name)};
      EXPECT_TRUE(validate_config(config).has_value()) << name;
    }
    if (row.framework != Framework::Auto) {
      EXPECT_TRUE(map_names.insert(row.map_name).second) << row.map_name;
    }
  }
  const auto analyzers = framework_analyzers();
  // Auto is the one row without an analyzer, hence the extra one. This must hold before the loop,
  // which reads kFrameworks[i + 1].
  ASSERT_EQ(analyzers.size() + 1, std::size(kFrameworks));
  for (size_t i = 0; i < analyzers.size(); ++i) {
    const FrameworkAnalyzer& analyzer = analyzers[i];
    // Auto has to be the first row: analyzer 0 is paired with row 1, analyzer 1 with row 2, and so
    // on. Moving a row means moving its analyzer too.
    EXPECT_EQ(analyzer.framework, kFrameworks[i + 1].framework);
    // Exactly one scan; module scans read the JavaScript modules.
    EXPECT_NE(analyzer.module_scan == nullptr, analyzer.index_scan == nullptr);
    // The language is checked for module scans alone; an analyzer with an index scan may belong to
    // a row of either language.
    if (analyzer.module_scan != nullptr) {
      EXPECT_EQ(kFrameworks[i + 1].language, Language::JavaScript);
    }
  }
}

}  // namespace
}  // namespace railvane
