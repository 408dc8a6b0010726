/*
 * Runs read_manifests on real directories and checks the texts, project name and diagnostics it
 * returns. Absent files must pass without a diagnostic, while other metadata errors must each give
 * one.
 */
#include "analyzers/manifests.h"

#include <gtest/gtest.h>

#include <string>

#include "core/diagnostic.h"
#include "support/analysis.h"

namespace railvane {
namespace {

using namespace railvane::testing;

TEST(ReadManifests, MissingManifestsAreSilentlyEmpty) {
  TempDir tmp;
  Manifests m = read_manifests(tmp.dir("service"));
  EXPECT_EQ(m.package_json, "");
  // Two empty texts are still joined by the newline between them.
  EXPECT_EQ(m.python, "\n");
  EXPECT_TRUE(m.diagnostics.empty());
  EXPECT_EQ(m.project_name, "service");
  EXPECT_EQ(m.project_name_chars, 7u);
}

TEST(ReadManifests, PythonTextJoinsBothFiles) {
  TempDir tmp;
  fs::path root = tmp.dir("svc");
  write_file(root / "pyproject.toml", "[project]");
  write_file(root / "requirements.txt", "fastapi==0.110");
  EXPECT_EQ(read_manifests(root).python, "[project]\nfastapi==0.110");
}

TEST(ReadManifests, RootWithoutAComponentIsNamedApi) {
  // The test reads the machine's real root directory, where an existing package.json could affect
  // the name.
  if (fs::exists("/package.json")) GTEST_SKIP() << "/package.json exists";
  EXPECT_EQ(read_manifests("/").project_name, "api");
}

TEST(ReadManifests, MetadataFailureOtherThanAbsence) {
  // A root whose path leaves no room for "/package.json" below PATH_MAX:
  // lstat fails with "file name too long", not "not found".
  TempDir tmp;
  fs::path root = tmp.path();
  while (root.native().size() + 201 < 4085) root /= std::string(200, 'd');
  // Each round above adds 201 bytes, a separator and 200 letters, so at most 200 letters remain
  // here. The path ends at 4085 bytes, and "/package.json" adds 13 for 4098, past the 4096 of
  // PATH_MAX on Linux.
  root /= std::string(4085 - root.native().size() - 1, 'e');
  fs::create_directories(root);
  ASSERT_EQ(root.native().size(), 4085u);
  Manifests m = read_manifests(root);
  // One warning per manifest, so a failure on the first does not stop the others.
  ASSERT_EQ(m.diagnostics.size(), 3u);
  EXPECT_EQ(m.diagnostics[0],
            file_warning("manifest-read", "package.json",
                         "Could not inspect package.json: invalid filename"));
  EXPECT_EQ(m.diagnostics[2].message,
            "Could not inspect requirements.txt: invalid filename");
}

}  // namespace
}  // namespace railvane
