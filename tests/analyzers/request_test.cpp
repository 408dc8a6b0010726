/*
 * Pins down how a framework name given as text becomes a Framework or an error message, and which
 * defaults a request built from a root alone carries.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analyzers/analysis.h"

namespace railvane {
namespace {

TEST(ParseFramework, AcceptsTheSixNamesInAnyAsciiCase) {
  struct Case {
    std::string name;
    // Empty when the name must be refused.
    std::optional<Framework> framework;
  };
  // Matching covers the whole name: surrounding spaces are not trimmed, and only the listed
  // spellings of an alias count, so "fast-api" passes but "fast_api" fails.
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
      // Ends the test here, since reading the value of a failed parse would be undefined.
      ASSERT_TRUE(parsed.has_value()) << c.name;
      EXPECT_EQ(*parsed, *c.framework) << c.name;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.name;
      // The message quotes the input unchanged, so " next" gives "unsupported framework ' next'".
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

}  // namespace
}  // namespace railvane
