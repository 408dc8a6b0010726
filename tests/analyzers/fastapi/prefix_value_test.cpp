// Prefix expressions over a small project: what the text fixes, and what it
// leaves open.

#include "analyzers/fastapi/prefix_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;

TEST(PrefixValue, WhatTheTextFixes) {
  testing::TempTree tree;
  std::vector<fs::path> paths = {
      tree.write("core/__init__.py", ""),
      tree.write("core/config.py",
                 "class Settings(BaseSettings):\n"
                 "    API_V1_STR: str = \"/api/v1\"\n"
                 "    COMPUTED: str = os.environ['X']\n"
                 "    SHARED = '/one'\n"
                 "class Other:\n"
                 "    SHARED = '/two'\n"
                 "settings = Settings()\n"),
      tree.write("core/constants.py",
                 "BASE = '/base'\n"
                 "VERSION = 'v2'\n"
                 "TWICE = '/a'\n"
                 "TWICE = '/b'\n"
                 "LOOP = LOOP + 'x'\n"),
      tree.write("main.py",
                 "from core.config import settings\n"
                 "from core.constants import BASE, VERSION as V, TWICE\n"
                 "from core import constants\n"
                 "LOCAL = BASE + '/local'\n"
                 "DOUBLE = f'{LOCAL}{LOCAL}'\n"),
  };
  std::sort(paths.begin(), paths.end());
  const PyModuleIndex index = build_py_module_index(
      tree.root(), paths, std::make_shared<const CompiledDependencyRules>());
  const PyModule* main = index.find(fs::canonical(tree.root() / "main.py"));
  ASSERT_NE(main, nullptr);
  const PrefixEvaluator evaluator(index);

  struct Case {
    const char* expression;
    const char* value;  // nullptr: not fixed by the text
    bool inferred;
  };
  const Case cases[] = {
      {"'/plain'", "/plain", false},
      {"settings.API_V1_STR", "/api/v1", true},
      {"BASE", "/base", true},
      {"f'/{V}'", "/v2", true},
      {"BASE + f'/{V}' + '/x'", "/base/v2/x", true},
      {"(BASE)", "/base", true},
      {"constants.BASE", "/base", true},
      {"LOCAL", "/base/local", true},
      {"DOUBLE", "/base/local/base/local", true},
      {"r'/raw\\d'", "/raw\\d", true},
      // Bound twice, computed, declared by two classes, unknown, a call, a
      // loop of names, bytes, a conversion: nothing fixed.
      {"TWICE", nullptr, false},
      {"settings.COMPUTED", nullptr, false},
      {"settings.SHARED", nullptr, false},
      {"UNKNOWN", nullptr, false},
      {"get_prefix()", nullptr, false},
      {"constants.LOOP", nullptr, false},
      {"b'/x'", nullptr, false},
      {"f'/{V!r}'", nullptr, false},
      {"BASE +", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    auto got = evaluator.evaluate(*main, c.expression);
    if (c.value == nullptr) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->text, c.value);
    EXPECT_EQ(got->inferred, c.inferred);
  }
}

}  // namespace
}  // namespace railvane
