/*
 * Pins the exact wording of each AnalysisError message, since that text is what a user gets to
 * read. Errors are built from their kind's own struct and read back through message(), and the
 * last test also reads one back by kind. Paths and globs need not be valid UTF-8, but the messages
 * made from them must be.
 */
#include "analyzers/interface/analysis_error.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "core/text.h"

namespace railvane {
namespace {

TEST(AnalysisError, MessagesFillTheirFields) {
  // The wording of a system error differs between platforms, so the expected texts are put
  // together from the same error code instead of being written out.
  const std::error_code missing =
      std::make_error_code(std::errc::no_such_file_or_directory);
  const std::string os = missing.message();
  struct Case {
    AnalysisError error;
    std::string message;
  };
  // Numbers are chosen at the edges: 65 documents is one past the limit of 64, and
  // 18446744073709551615 is the largest 64-bit unsigned value, which must be printed whole and not
  // as a negative number.
  const Case cases[] = {
      {AnalysisError::RootMissing{"/no/such"},
       "analysis root does not exist: /no/such"},
      {AnalysisError::RootUnresolvable{"r", missing},
       "failed to resolve analysis root r: " + os},
      {AnalysisError::RootNotDirectory{"/srv/file.txt"},
       "analysis root must be a directory: /srv/file.txt"},
      {AnalysisError::RootUnreadable{"/srv/app", missing},
       "failed to read analysis root /srv/app: " + os},
      {AnalysisError::OpenApiRead{"api.yaml", missing},
       "failed to read OpenAPI document api.yaml: " + os},
      {AnalysisError::OpenApiTooLarge{"big.json"},
       "OpenAPI document exceeds the 16 MiB input budget: big.json"},
      {AnalysisError::OpenApiParse{"a.json", "expected value at line 1"},
       "failed to parse OpenAPI document a.json: expected value at line 1"},
      {AnalysisError::OpenApiOutsideRoot{"../x.yaml"},
       "OpenAPI document resolves outside the analysis root: ../x.yaml"},
      {AnalysisError::OpenApiNotRegularFile{"docs"},
       "OpenAPI document must be a regular file: docs"},
      {AnalysisError::TooManyOpenApiDocuments{65},
       "no more than 64 OpenAPI documents can be analyzed at once "
       "(received 65)"},
      {AnalysisError::InvalidGlob{"scan.exclude", "src/[a", "unclosed class"},
       "invalid scan.exclude glob 'src/[a': unclosed class"},
      {AnalysisError::WorkspaceBudget{100001, 18446744073709551615ull},
       "workspace source budget exceeded at 100001 files and "
       "18446744073709551615 bytes; limits are 100000 files and 512 MiB "
       "(use scan.exclude to narrow the root)"},
      {AnalysisError::SafetyBudget{"endpoints exceeds the supported item "
                                   "budget (10001 > 10000)"},
       "generated map exceeds a safety budget: endpoints exceeds the "
       "supported item budget (10001 > 10000)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(AnalysisError, PathsThatAreNotTextShowReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one. The byte 0xff cannot occur in UTF-8 and is expected to turn into U+FFFD, the bytes ef bf
  // bd.
  AnalysisError error = AnalysisError::RootMissing{
      "/tmp/a\xff"
      "b"};
  EXPECT_EQ(error.message(),
            "analysis root does not exist: /tmp/a\xef\xbf\xbd"
            "b");
  // 0xc3 opens a two-byte character that never ends. Only the validity of the message is checked
  // here, not its wording.
  AnalysisError glob =
      AnalysisError::InvalidGlob{"map.include_routes", "\xc3", "bad"};
  EXPECT_TRUE(is_valid_utf8(glob.message()));
}

TEST(AnalysisError, CompiledRulesErrorNamesTheRuleGlobs) {
  // An error about the rules compiled together belongs to no single glob, so a fixed label takes
  // the glob's place in the message.
  AnalysisError error = compiled_rules_error("set too large");
  ASSERT_TRUE(error.is<AnalysisError::InvalidGlob>());
  const auto& glob = error.as<AnalysisError::InvalidGlob>();
  EXPECT_EQ(glob.key, "dependency.path_globs");
  EXPECT_EQ(glob.glob, "<compiled rules>");
  EXPECT_EQ(error.message(),
            "invalid dependency.path_globs glob '<compiled rules>': set too "
            "large");
}

}  // namespace
}  // namespace railvane
