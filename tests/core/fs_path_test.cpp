/*
 * Tests three path functions that work on components of the given text, using made-up paths that
 * need not exist. One decides whether a path lies under a root, one orders two paths, and one
 * gives the part below a root for display. They treat ".." differently, which matters when they
 * are combined: the containment test refuses a climb out of the root, while the display function
 * returns it as written.
 */
#include "core/fs_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace railvane {
namespace {

using namespace std::string_literals;

TEST(PathIsWithin, Table) {
  const struct {
    // Held as std::string because two cases contain a NUL, and a const char* would end there and
    // hide the rest.
    std::string path;
    std::string root;
    bool within;
  } cases[] = {
      {"/a/b", "/a/b", true},
      {"/a/b/c", "/a/b", true},
      {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},
      // Empty components and trailing separators, on either side.
      {"/a//b///c", "/a/b", true},
      {"/a/b/", "/a/b", true},
      {"/a/b", "/a/b/", true},
      {"/a/b/c", "/a//b/", true},
      {"/a/./b/c", "/a/b", true},
      {"/a/b", "", false},
      {"", "/a/b", false},
      // ".." may not climb back above the root.
      {"/a/b/..", "/a/b", false},
      {"/a/b/../c", "/a/b", false},
      {"/a/b/c/..", "/a/b", true},
      {"/a/b/c/../d", "/a/b", true},
      {"/a/b/c/../../..", "/a/b", false},
      {"/a/../a/b", "/a/b", false},
      // The root of the file system, and relative paths.
      {"/etc/x", "/", true},
      {"/", "/", true},
      {"a/b", "/a", false},
      {"/a/b", "a", false},
      {"a/b", "a", true},
      {"./a/b", "./a", true},
      {"./a/b", "a", false},
      // A NUL would make the system read a shorter name.
      {"/a/b\0/c"s, "/a/b", false},
      {"/a/b/c", "/a/b\0"s, false},
  };
  // The root has to match component by component from the start, and only then may ".." undo
  // deeper components. So "/a/b/c/../d" is within "/a/b", but "/a/../a/b" is not, although it
  // resolves to the root itself. An empty root contains nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(path_is_within(c.path, c.root), c.within)
        << c.path << " under " << c.root;
  }
}

TEST(PathIsWithin, ComponentWise) {
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b", "/a/b/"));
  EXPECT_FALSE(path_is_within("/a/bc", "/a/b"));
  EXPECT_FALSE(path_is_within("/a", "/a/b"));
}

TEST(ComparePathComponents, ComparesComponentsNotText) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // The order must be exactly -1, 0 or 1, not just a sign. In the last row the first byte decides,
  // 'b' being greater than 'a', whatever the length.
  const Case cases[] = {
      {"a//b", "a/b", 0},
      {"a/b/", "a/b", 0},
      {"a/./b", "a/b", 0},
      {"./a", "a", -1},  // a leading "." stays a component
      {"/z", "a", -1},   // the root first
      {"../a", "a", -1},
      {"a/b", "a-b", -1},  // "a" < "a-b", whereas the
                           // text "a/" > "a-"
      {"a/b", "a/b/c", -1},
      {"b", "a\xff", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_path_components(c.a, c.b), c.order) << c.a << " " << c.b;
    // Swapping the arguments must negate the result, as a sort requires. Equal pairs stay at 0.
    EXPECT_EQ(compare_path_components(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
}

TEST(RootRelativeDisplayPath, Table) {
  const struct {
    const char* root;
    const char* path;
    // An empty string means the path is the root itself, while nullopt means it lies outside.
    std::optional<std::string> expected;
  } cases[] = {
      {"/r", "/r", ""},
      {"/r", "/r/", ""},
      {"/r", "/r/src/a.ts", "src/a.ts"},
      {"/r/", "/r//src//a.ts", "src//a.ts"},
      {"/r/api", "/r/api2/a.ts", std::nullopt},
      {"/r/api", "/r/other/a.ts", std::nullopt},
      {"/r/api", "/r", std::nullopt},
      {"/r", "r/a.ts", std::nullopt},
      {"/", "/etc/x", "etc/x"},
      {"/r", "/r/a\\b.ts", "a\\b.ts"},  // a name with a backslash
      {"/r", "/r/a/b.ts", "a/b.ts"},
      {"/r", "/r/../x", "../x"},
      {"/r", "/r/\xFF.ts", "\xEF\xBF\xBD.ts"},
  };
  // Separators next to the root are dropped but a doubled one further in is kept, so
  // "/r//src//a.ts" under "/r/" gives "src//a.ts". Since "/r/../x" yields "../x", a result does
  // not prove that the path stays below the root.
  for (const auto& c : cases) {
    EXPECT_EQ(root_relative_display_path(c.root, c.path), c.expected)
        << c.root << " + " << c.path;
  }
}

}  // namespace
}  // namespace railvane
