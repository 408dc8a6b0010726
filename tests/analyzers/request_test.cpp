#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analyzers/analysis.h"
#include "core/fs_path.h"

namespace railvane {
namespace {

TEST(ParseFramework, AcceptsTheSixNamesInAnyAsciiCase) {
  struct Case {
    std::string name;
    std::optional<Framework> framework;
  };
  const Case cases[] = {
      {"auto", Framework::Auto},
      {"AUTO", Framework::Auto},
      {"next", Framework::Next},
      {"NEXT", Framework::Next},
      {"NextJS", Framework::Next},
      {"nextjs", Framework::Next},
      {"express", Framework::Express},
      {"Express", Framework::Express},
      {"fastapi", Framework::FastApi},
      {"FAST-API", Framework::FastApi},
      {"fast-api", Framework::FastApi},
      {" next", std::nullopt},
      {"next ", std::nullopt},
      {"next.js", std::nullopt},
      {"", std::nullopt},
      {"fast_api", std::nullopt},
      // No Unicode case mapping: a dotless capital I is not "i".
      {"fastap\xc4\xb0", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_framework(c.name);
    if (c.framework) {
      ASSERT_TRUE(parsed.has_value()) << c.name;
      EXPECT_EQ(*parsed, *c.framework) << c.name;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.name;
      EXPECT_EQ(parsed.error(), "unsupported framework '" + c.name + "'");
    }
  }
}

TEST(NewAnalysisRequest, AsksForDetectionWithTheDefaultConfiguration) {
  AnalysisRequest request = new_analysis_request("some/root");
  EXPECT_EQ(request.root, "some/root");
  EXPECT_EQ(request.frameworks, std::vector<Framework>{Framework::Auto});
  EXPECT_TRUE(request.openapi.empty());
  EXPECT_EQ(request.config, default_config());
}

TEST(ComparePathComponents, ComparesComponentsNotText) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"a//b", "a/b", 0},   {"a/b/", "a/b", 0}, {"a/./b", "a/b", 0},
      {"./a", "a", -1},  // a leading "." stays a component
      {"/z", "a", -1},   // the root first
      {"../a", "a", -1},    {"a/b", "a-b", -1},  // "a" < "a-b", whereas the
                                                 // text "a/" > "a-"
      {"a/b", "a/b/c", -1}, {"b", "a\xff", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_path_components(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(compare_path_components(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace railvane
