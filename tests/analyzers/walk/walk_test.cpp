/*
 * Runs the source walk over real directory trees in temporary folders and checks the files it
 * returns, their order, and the diagnostics or the error. Most tests write a tree, call the
 * fixture's sources() and compare one list that holds JavaScript first and Python after it. Tests
 * that expect diagnostics, errors or callback batches call walk_sources themselves, because
 * sources() treats a diagnostic as a failure. Ignore rules also depend on HOME, environment
 * variables and the current directory, so the fixture sets up a git environment next to the tree.
 */
#include "analyzers/walk/walk.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "walk_test_support.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using testing::GitEnvironment;
using testing::TempDir;
using testing::write_file;
using Strings = std::vector<std::string>;

// Works on the text of the paths alone, so it also serves for files that can't be read. native()
// keeps the bytes of names that are not UTF-8.
Strings relative(const std::vector<fs::path>& paths, const fs::path& root) {
  Strings out;
  for (const fs::path& p : paths)
    out.push_back(p.lexically_relative(root).native());
  return out;
}

// gtest builds a new fixture for each test, so trees and HOME folders don't carry over from one
// test to the next.
class WalkTest : public ::testing::Test {
 protected:
  const fs::path& root() const { return tmp_.path(); }

  // Every source below `dir` (default: the root), JavaScript then Python,
  // relative to `dir`.
  Strings sources(const fs::path& dir = {}, const Strings& exclude = {}) {
    // The empty path stands for the root, since a default argument can't call a member function of
    // the object.
    const fs::path r = dir.empty() ? root() : dir;
    Result<SourceWalk, AnalysisError> walked =
        walk_sources(r, compile_glob_set(exclude));
    // ADD_FAILURE records the failure but does not stop the test, so a list still has to be
    // returned.
    if (!walked) {
      ADD_FAILURE() << walked.error().message();
      return {};
    }
    // A warning nobody expected fails the test here, even when the list of files is right.
    EXPECT_TRUE(walked->diagnostics.empty());
    Strings out = relative(walked->js_files, r);
    // The loop keeps the temporary list alive until it ends, so its strings can be moved out.
    for (std::string& p : relative(walked->python_files, r))
      out.push_back(std::move(p));
    return out;
  }

  // An empty .git folder is enough for the walk to take `dir` as a repository and apply its
  // .gitignore files.
  void git_dir(const fs::path& dir) { fs::create_directories(dir / ".git"); }

  // Gives each test a HOME of its own, so that the global ignore file of whoever runs the tests
  // doesn't change the results. It is declared before tmp_ and therefore outlives the tree.
  GitEnvironment env_;
  TempDir tmp_;
};

// Extensions compare with case, so App.JS and main.PY are dropped. "js" has no dot and "noext."
// has nothing after it, so neither has an extension that counts. Only the last extension decides,
// which keeps types.d.ts and bundle.min.js. .eslintrc.js has the right extension but is hidden.
TEST_F(WalkTest, SelectsSourcesByExtension) {
  for (const char* f :
       {"src/a.ts", "src/b.js", "c.jsx", "d.tsx", "e.mjs", "f.cjs", "x.py",
        "types.d.ts", "bundle.min.js", "App.JS", "main.PY", "README.md",
        "Makefile", ".eslintrc.js", "js", "noext.", "a.pyc"}) {
    write_file(root() / f);
  }
  Result<SourceWalk, AnalysisError> walked = walk_sources(root(), std::nullopt);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(relative(walked->js_files, root()),
            (Strings{"bundle.min.js", "c.jsx", "d.tsx", "e.mjs", "f.cjs",
                     "src/a.ts", "src/b.js", "types.d.ts"}));
  EXPECT_EQ(relative(walked->python_files, root()), Strings{"x.py"});
  // Full paths: the root joined with the path below it.
  EXPECT_EQ(walked->python_files[0], root() / "x.py");
  EXPECT_TRUE(walked->diagnostics.empty());
}

// Hidden files and folders are skipped, but for `.well-known` folders,
// which hold routes; an ignore rule still keeps one out.
TEST_F(WalkTest, EntersWellKnownFoldersOnly) {
  // The exception covers folders with exactly this name: the file .well-known.ts stays hidden, and
  // so does .hidden inside such a folder.
  for (const char* f :
       {"app/.well-known/openid-configuration/route.ts",
        "app/.well-known/.hidden/route.ts", "app/.next/server.js",
        "app/.well-known.ts", ".well-known/jwks/route.ts",
        "lib/.well-known/x.py", "other/.well-known/skip.js"}) {
    write_file(root() / f);
  }
  write_file(root() / ".ignore", "other/.well-known/\n");
  EXPECT_EQ(sources(), (Strings{".well-known/jwks/route.ts",
                                "app/.well-known/openid-configuration/route.ts",
                                "lib/.well-known/x.py"}));
}

TEST_F(WalkTest, OversizedIgnorePatternIsReportedAndSkipped) {
  // The .gitignore is read only because sub is a repository. Placing it below the root also shows
  // that the diagnostic names the file relative to the root.
  git_dir(root() / "sub");
  write_file(root() / "sub/.gitignore",
             "*.gen.js\n" + std::string(70000, 'q') + "?\n");
  write_file(root() / "sub/a.gen.js");
  write_file(root() / "sub/b.js");
  Result<SourceWalk, AnalysisError> walked = walk_sources(root(), std::nullopt);
  ASSERT_TRUE(walked.has_value());
  // The first pattern still drops a.gen.js, so refusing one line must not discard the rest of the
  // file.
  EXPECT_EQ(relative(walked->js_files, root()), Strings{"sub/b.js"});
  ASSERT_EQ(walked->diagnostics.size(), 1u);
  const Diagnostic& d = walked->diagnostics[0];
  EXPECT_EQ(d.code, "ignore-pattern-budget");
  ASSERT_TRUE(d.source.has_value());
  EXPECT_EQ(d.source->file, "sub/.gitignore");
  // Lines count from 1, and the long pattern follows "*.gen.js".
  EXPECT_EQ(d.source->line, 2u);
}

// The pattern rules of a run have one budget for all its ignore files: the
// folder read once it is spent keeps none of its rules, and says so.
TEST_F(WalkTest, IgnoreRulesBeyondTheRunBudgetAreCutWithAWarning) {
  git_dir(root());
  std::string patterns;
  // The "?" makes each line a pattern rule, the kind this budget counts. For example, "x?7.js"
  // matches xa7.js.
  for (int i = 0; i < 1000; ++i) patterns += "x?" + std::to_string(i) + ".js\n";
  for (const char* dir : {"d0", "d1", "d2", "d3", "d4"}) {
    // gone.js is a plain name added after the 1000 patterns. It shows whether a folder that goes
    // over the budget loses its other rules too.
    write_file(root() / dir / ".gitignore", patterns + "gone.js\n");
    write_file(root() / dir / "gone.js");
    write_file(root() / dir / "xa7.js");
  }
  Result<SourceWalk, AnalysisError> walked = walk_sources(root(), std::nullopt);
  ASSERT_TRUE(walked.has_value());
  // The first four folders use up 4000 pattern rules and stay within the budget, so both of their
  // files are dropped. The fifth goes over it and keeps no rule, so its gone.js and xa7.js both
  // come back.
  EXPECT_EQ(relative(walked->js_files, root()),
            (Strings{"d4/gone.js", "d4/xa7.js"}));
  ASSERT_EQ(walked->diagnostics.size(), 1u);
  const Diagnostic& d = walked->diagnostics[0];
  EXPECT_EQ(d.code, "ignore-rules-budget");
  ASSERT_TRUE(d.source.has_value());
  EXPECT_EQ(d.source->file, "d4/.gitignore");
  // The cut is reported at the first line because nothing of this file is kept.
  EXPECT_EQ(d.source->line, 1u);
}

// The two kinds are sorted apart, which is why b/c/d.py follows a.js in the joined list. "a-b.js"
// precedes "a.js" because "-" is less than ".", and "b" precedes "b.py" as the shorter name.
TEST_F(WalkTest, ListsAreSortedComponentByComponent) {
  for (const char* f : {"a.js", "a-b.js", "a/x.js", "b/c/d.py", "b.py"})
    write_file(root() / f);
  // "a" sorts before "a-b.js" as a component, although "-" < "/".
  EXPECT_EQ(sources(),
            (Strings{"a/x.js", "a-b.js", "a.js", "b/c/d.py", "b.py"}));
}

TEST_F(WalkTest, HandsOverEachSourceOnceWhileWalking) {
  // More directories than one metadata batch holds, with files that are
  // dropped on the way: ignored, excluded, hidden, below skipped names.
  write_file(root() / ".ignore", "*.gen.js\n");
  // The files of folder number d hold d bytes each, so a size paired with a file of another folder
  // would be noticed.
  for (int d = 0; d < 40; ++d) {
    const fs::path dir = root() / ("d" + std::to_string(d)) / "sub";
    for (const char* f : {"a.ts", "b.gen.js", "c.py", ".h.js", "z.jsx"})
      write_file(dir / f, std::string(static_cast<size_t>(d), 'x'));
    write_file(dir / "node_modules/m.js");
  }
  write_file(root() / "skip/x.js");
  write_file(root() / "top.js");

  // Index 0 collects JavaScript and index 1 Python, matching the two lists of the result.
  std::vector<fs::path> handed[2];
  std::vector<uint64_t> sizes[2];
  size_t calls = 0;
  Result<SourceWalk, AnalysisError> walked = walk_sources(
      root(), compile_glob_set({"skip/**"}),
      [&](SourceKind kind, std::span<const fs::path> found,
          std::span<const uint64_t> found_sizes) {
        EXPECT_FALSE(found.empty());
        EXPECT_EQ(found.size(), found_sizes.size());
        // A failed ASSERT leaves only this lambda. The walk goes on, and the test fails all the
        // same.
        ASSERT_NE(kind, SourceKind::None);
        const size_t k = kind == SourceKind::JavaScript ? 0 : 1;
        // The elements are copied because a span does not own what it points to.
        handed[k].insert(handed[k].end(), found.begin(), found.end());
        sizes[k].insert(sizes[k].end(), found_sizes.begin(), found_sizes.end());
        ++calls;
      });
  ASSERT_TRUE(walked.has_value());
  // Each of the 40 folders adds a.ts and z.jsx, and top.js makes 81. Python has one c.py in each
  // folder.
  EXPECT_EQ(walked->js_files.size(), 81u);
  EXPECT_EQ(walked->python_files.size(), 40u);
  // In walk order, which is the order of the final lists, each with the
  // size it was counted at.
  EXPECT_EQ(handed[0], walked->js_files);
  EXPECT_EQ(handed[1], walked->python_files);
  for (size_t k = 0; k < 2; ++k) {
    // The loop below indexes both lists together, so their lengths have to agree first.
    ASSERT_EQ(sizes[k].size(), handed[k].size());
    for (size_t i = 0; i < handed[k].size(); ++i)
      EXPECT_EQ(sizes[k][i], fs::file_size(handed[k][i])) << handed[k][i];
  }
  // With only two kinds, more than two calls mean that at least one kind arrived in several
  // batches.
  EXPECT_GT(calls, 2u);
}

TEST_F(WalkTest, FilesBelowSkippedDirectoryNamesAreDropped) {
  // Takes the names from the walk's own list, so a name added there is tested without a change
  // here. The deeper file shows that the whole subtree is dropped.
  for (std::string_view name : kSkippedDirectoryNames) {
    write_file(root() / "src" / name / "x.js");
    write_file(root() / "src" / name / "deeper/y.py");
  }
  write_file(root() / "src/targets/ok.js");  // names compare exactly
  // Differs from the skipped name "target" only in case. It sorts first because capitals precede
  // small letters in byte order.
  write_file(root() / "src/Target/ok.js");
  EXPECT_EQ(sources(), (Strings{"src/Target/ok.js", "src/targets/ok.js"}));
}

// The root folder itself is called app. The skipped name stands above it in the path and still
// applies, so the result is empty and not an error.
TEST_F(WalkTest, RootBelowASkippedNameYieldsNothing) {
  write_file(root() / "target/app/src/a.js");
  EXPECT_EQ(sources(root() / "target/app"), Strings{});
}

TEST_F(WalkTest, GitignoreAppliesOnlyInsideARepository) {
  // The lambdas capture nothing, so they convert to the plain function pointer in `make`.
  const struct {
    const char* name;
    void (*make)(const fs::path&);
    bool in_repo;
  } cases[] = {
      {"none", [](const fs::path&) {}, false},
      {"directory",
       [](const fs::path& r) { write_file(r / ".git/HEAD", "ref"); }, true},
      {"empty directory",
       [](const fs::path& r) { fs::create_directory(r / ".git"); }, true},
      {"file",
       [](const fs::path& r) { write_file(r / ".git", "gitdir: elsewhere\n"); },
       true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path r = dir.path();
    c.make(r);
    write_file(r / ".gitignore", "ignored.js\n");
    // .ignore files do not depend on a repository, so always.js is missing from both expected
    // lists.
    write_file(r / ".ignore", "always.js\n");
    for (const char* f :
         {"ignored.js", "always.js", "kept.js", "sub/ignored.js"}) {
      write_file(r / f);
    }
    const Strings expected =
        c.in_repo ? Strings{"kept.js"}
                  : Strings{"ignored.js", "kept.js", "sub/ignored.js"};
    EXPECT_EQ(sources(r), expected) << ".git: " << c.name;
  }
}

TEST_F(WalkTest, IgnoreFilesOfTheRootsAncestorsApply) {
  // The walk starts at repo/app, and the rules come from the two folders above it. Patterns count
  // from the folder of their own file: "app/gen/" from repo, and "/repo/app/old.js" from the
  // folder that holds repo.
  const fs::path repo = root() / "repo";
  git_dir(repo);
  write_file(repo / ".gitignore", "app/gen/\n*.py\n");
  write_file(root() / ".ignore",
             "/repo/app/old.js\n");  // outside the repository
  for (const char* f :
       {"app/gen/a.js", "app/old.js", "app/x.py", "app/main.js"}) {
    write_file(repo / f);
  }
  EXPECT_EQ(sources(repo / "app"), Strings{"main.js"});
}

// A nested repository starts afresh: the outer "*.py" drops outer.py but not inner/x.py. In turn,
// the inner "*.js" drops inner/y.js and has no effect on z.js above it.
TEST_F(WalkTest, GitignoreStopsAtANestedRepository) {
  git_dir(root());
  write_file(root() / ".gitignore", "*.py\n");
  git_dir(root() / "inner");
  write_file(root() / "inner/x.py");
  write_file(root() / "outer.py");
  write_file(root() / "inner/.gitignore", "*.js\n");
  write_file(root() / "inner/y.js");
  write_file(root() / "z.js");
  EXPECT_EQ(sources(), (Strings{"z.js", "inner/x.py"}));
}

TEST_F(WalkTest, InfoExcludeApplies) {
  // Writing this file also creates .git, so the root becomes a repository without git_dir.
  write_file(root() / ".git/info/exclude", "# local\nexcluded.js\n");
  write_file(root() / "excluded.js");
  write_file(root() / "sub/excluded.js");
  write_file(root() / "kept.js");
  EXPECT_EQ(sources(), Strings{"kept.js"});
}

// Two orders of rank meet here. keep.js is dropped by .gitignore and brought back by .ignore,
// which outranks it. sub/also.js is brought back by the .gitignore nearest to it, while
// sub/drop.js matches no negation and stays out.
TEST_F(WalkTest, DotIgnoreOutranksGitignore) {
  git_dir(root());
  write_file(root() / ".gitignore", "*.js\n");
  write_file(root() / ".ignore", "!keep.js\n");
  write_file(root() / "sub/.gitignore",
             "!also.js\n");  // closest .gitignore decides
  for (const char* f : {"keep.js", "drop.js", "sub/also.js", "sub/drop.js"}) {
    write_file(root() / f);
  }
  EXPECT_EQ(sources(), (Strings{"keep.js", "sub/also.js"}));
}

TEST_F(WalkTest, GlobalIgnoreFile) {
  // Where two files compete, the one that should lose lists other.js. If it were read after all,
  // other.js would be missing from the result, so each case checks both the file that is used and
  // the one that is not.
  const struct {
    const char* name;
    bool in_repo;
    const char* xdg_config_home;  // relative to HOME, or null
    std::vector<std::pair<const char*, const char*>> files;  // below HOME
    Strings expected;
  } cases[] = {
      {"default below HOME",
       true,
       nullptr,
       {{".config/git/ignore", "glob.js\n"}},
       {"keep.js", "other.js"}},
      {"default below XDG_CONFIG_HOME",
       true,
       "xdg",
       {{"xdg/git/ignore", "glob.js\n"}, {".config/git/ignore", "other.js\n"}},
       {"keep.js", "other.js"}},
      {"core.excludesFile replaces the default",
       true,
       nullptr,
       {{".gitconfig", "[core]\n  excludesFile = ~/my-ignore\n"},
        {"my-ignore", "glob.js\n"},
        {".config/git/ignore", "other.js\n"}},
       {"keep.js", "other.js"}},
      {"~/.gitconfig wins over the XDG configuration",
       true,
       nullptr,
       {{".config/git/config", "[core]\nexcludesfile = ~/a\n"},
        {".gitconfig", "[core]\nexcludesfile = ~/b\n"},
        {"a", "other.js\n"},
        {"b", "glob.js\n"}},
       {"keep.js", "other.js"}},
      {"outside a repository",
       false,
       nullptr,
       {{".config/git/ignore", "glob.js\n"}},
       {"glob.js", "keep.js", "other.js"}},
  };
  for (const auto& c : cases) {
    GitEnvironment env;  // a fresh HOME per case
    // This has to follow the construction of env, because the value is built from its HOME.
    if (c.xdg_config_home)
      ::setenv("XDG_CONFIG_HOME", (env.home() / c.xdg_config_home).c_str(), 1);
    for (const auto& [path, text] : c.files)
      write_file(env.home() / path, text);
    TempDir dir;
    if (c.in_repo) git_dir(dir.path());
    for (const char* f : {"glob.js", "keep.js", "other.js"})
      write_file(dir.path() / f);
    EXPECT_EQ(sources(dir.path()), c.expected) << c.name;
  }
}

TEST_F(WalkTest, GlobalPatternsAreRelativeToTheCurrentDirectory) {
  // The global file lies in no folder of the tree, so its leading slash needs another base, which
  // is the current directory of the process.
  write_file(env_.home() / ".config/git/ignore", "/top.js\n");
  git_dir(root());
  write_file(root() / "top.js");
  write_file(root() / "sub/top.js");
  // From here "/top.js" means the file directly below the root, and sub/top.js is left alone.
  fs::current_path(root());
  EXPECT_EQ(sources(), Strings{"sub/top.js"});
  // The tree is no longer below the current directory, so the anchored pattern matches neither
  // file.
  fs::current_path(env_.home());
  EXPECT_EQ(sources(), (Strings{"sub/top.js", "top.js"}));
}

TEST_F(WalkTest, TheRepositorysOwnConfigIsNeverRead) {
  // If the setting below were followed, "*.js" would drop a.js and the list would be empty. Only
  // the configuration files of the user may name an ignore file.
  write_file(root() / "evil-ignore", "*.js\n");
  write_file(
      root() / ".git/config",
      "[core]\n\texcludesFile = " + (root() / "evil-ignore").native() + "\n");
  write_file(root() / "a.js");
  EXPECT_EQ(sources(), Strings{"a.js"});
}

TEST_F(WalkTest, HiddenEntriesAndTheirReinclusion) {
  for (const char* f : {".github/a.js", ".eslintrc.js", ".config/b.js",
                        "src/.cache/c.js", "src/d.js", ".rc.js"}) {
    write_file(root() / f);
  }
  EXPECT_EQ(sources(), Strings{"src/d.js"});
  // The same tree is walked again with two negations. Only the entries they name come back, while
  // .config, src/.cache and .rc.js stay hidden.
  write_file(root() / ".ignore", "!.github/\n!.eslintrc.js\n");
  EXPECT_EQ(sources(), (Strings{".eslintrc.js", ".github/a.js", "src/d.js"}));
}

TEST_F(WalkTest, AnExcludedDirectoryCannotBeReincluded) {
  git_dir(root());
  write_file(root() / ".gitignore",
             "gen/\n!gen/keep.js\nlib/*\n!lib/keep.js\n");
  for (const char* f :
       {"gen/keep.js", "gen/drop.js", "lib/keep.js", "lib/drop.js"}) {
    write_file(root() / f);
  }
  EXPECT_EQ(sources(), Strings{"lib/keep.js"});
}

TEST_F(WalkTest, LinksAndSpecialFilesAreSkipped) {
  // Makes the walk look for .gitignore, which is a FIFO below. Opening a FIFO for reading normally
  // waits for a writer, so a plain open would hang the test.
  git_dir(root());
  write_file(root() / "real/a.js");
  fs::create_symlink(root() / "real/a.js", root() / "link.js");
  fs::create_directory_symlink(root() / "real", root() / "linked-dir");
  fs::create_symlink("/nonexistent/x.js", root() / "dangling.js");
  ASSERT_EQ(::mkfifo((root() / "pipe.js").c_str(), 0644), 0);
  // Ignore files that are FIFOs or links must not block or lead elsewhere.
  ASSERT_EQ(::mkfifo((root() / ".gitignore").c_str(), 0644), 0);
  // If the link to this file were followed, "*.js" would drop real/a.js, the one source expected
  // below.
  write_file(root() / "elsewhere", "*.js\n");
  fs::create_symlink(root() / "elsewhere", root() / ".ignore");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = (root() / "sock.js").native();
  // sun_path is a short fixed array. The strict comparison leaves room for the terminating null
  // copied below.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  // Binding creates the socket file at that path, so no listener or connection is needed.
  ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr),
            0);
  EXPECT_EQ(sources(), Strings{"real/a.js"});
  ::close(s);
}

TEST_F(WalkTest, ScanExclude) {
  // The byte FF can't occur in UTF-8, so the last name has no valid text form. It sorts after the
  // letters because bytes compare as unsigned values.
  for (const char* f : {"src/generated/a.ts", "generated/b.ts", "src/gen.ts",
                        "src/api/c.ts", "lib/d.py", "src/\xFF.js"}) {
    write_file(root() / f);
  }
  // Patterns match against the path below the root. Backslashes count as separators, so the third
  // case gives the same result as the second. "*.ts" reaches files at each depth. A bare "lib" or
  // "src" matches only that path itself and drops nothing below it.
  const struct {
    Strings exclude;
    Strings expected;
  } cases[] = {
      {{"**/generated/**"},
       {"src/api/c.ts", "src/gen.ts", "src/\xFF.js", "lib/d.py"}},
      {{"src/generated/*.ts"},
       {"generated/b.ts", "src/api/c.ts", "src/gen.ts", "src/\xFF.js",
        "lib/d.py"}},
      {{"src\\generated\\*.ts"},
       {"generated/b.ts", "src/api/c.ts", "src/gen.ts", "src/\xFF.js",
        "lib/d.py"}},
      {{"*.ts"}, {"src/\xFF.js", "lib/d.py"}},
      // A name that is not UTF-8 is matched as U+FFFD, one character.
      {{"src/?.js"},
       {"generated/b.ts", "src/api/c.ts", "src/gen.ts", "src/generated/a.ts",
        "lib/d.py"}},
      {{"lib", "src"},
       {"generated/b.ts", "src/api/c.ts", "src/gen.ts", "src/generated/a.ts",
        "src/\xFF.js", "lib/d.py"}},
  };
  for (const auto& c : cases) {
    // Prints the first pattern to tell the cases apart, so a case needs at least one.
    EXPECT_EQ(sources(root(), c.exclude), c.expected) << c.exclude[0];
  }
}

// Makes `count` empty files named f0.js, f1.js and so on, spread over the folders d0, d1 and so
// on, with `per_dir` files in each. For 100000 files at 10000 each, the folders are d0 to d9.
// `per_dir` must not be zero, since it divides. A failed ASSERT returns from this function only,
// and the calling test goes on.
void make_empty_files(const fs::path& dir, size_t count, size_t per_dir) {
  int sub = -1;
  for (size_t i = 0; i < count; ++i) {
    if (i % per_dir == 0) {
      // Only one folder is open at a time. The value -1 means that there is none to close yet.
      if (sub >= 0) ::close(sub);
      const fs::path path = dir / ("d" + std::to_string(i / per_dir));
      fs::create_directories(path);
      sub = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(sub, 0);
    }
    const std::string name = "f" + std::to_string(i) + ".js";
    // mknodat creates a regular file in one call, with no descriptor to open and close. The name
    // is resolved from the open folder, which avoids looking up the whole path for each file.
    ASSERT_EQ(::mknodat(sub, name.c_str(), S_IFREG | 0644, 0), 0);
  }
  if (sub >= 0) ::close(sub);
}

TEST_F(WalkTest, FileBudget) {
  // 100000 files pass; the next source fails the run, whatever its size.
  // (An error at the 100000th file would report 100000.) In memory when
  // possible: creating the files is most of the cost.
  std::error_code ec;
  const bool shm =
      fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
  TempDir dir(shm ? fs::path("/dev/shm") : fs::temp_directory_path());
  make_empty_files(dir.path() / "src", kWorkspaceFileBudget, 10000);
  write_file(dir.path() / "README.md");  // not a source: costs nothing
  // The source that goes over the limit. Its single byte is the only content among the counted
  // files, which explains the 1 byte in the error.
  write_file(dir.path() / "zz.py", "x");
  // Files are handed over only once counted: never one past the budget.
  size_t handed = 0;
  Result<SourceWalk, AnalysisError> walked =
      walk_sources(dir.path(), std::nullopt,
                   [&](SourceKind, std::span<const fs::path> found,
                       std::span<const uint64_t>) { handed += found.size(); });
  // Batches may be handed over before the error is known, so a caller can have seen files of a
  // walk that fails in the end.
  EXPECT_LE(handed, kWorkspaceFileBudget);
  ASSERT_FALSE(walked.has_value());
  ASSERT_TRUE(walked.error().is<AnalysisError::WorkspaceBudget>());
  // The count includes the file that broke the limit: 100000 and one more.
  EXPECT_EQ(walked.error().as<AnalysisError::WorkspaceBudget>().files, 100001u);
  EXPECT_EQ(walked.error().as<AnalysisError::WorkspaceBudget>().bytes, 1u);
  EXPECT_EQ(walked.error().message(),
            "workspace source budget exceeded at 100001 files and 1 bytes; "
            "limits are "
            "100000 files and 512 MiB (use scan.exclude to narrow the root)");
}

TEST_F(WalkTest, ByteBudget) {
  // 512 MiB is 512 * 1024 * 1024 = 536870912 bytes, and a total of exactly that passes. In the
  // third case 536870912 + 1 = 536870913 fails at the second file. big.bin is far larger but is
  // not a source, so it doesn't count.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, off_t>> files;
    std::optional<std::pair<size_t, uint64_t>> error;  // files, bytes
  } cases[] = {
      {"exactly 512 MiB",
       {{"a.js", 536870912}, {"big.bin", off_t{1} << 40}},
       std::nullopt},
      {"one file one byte over",
       {{"a.js", 536870913}},
       std::pair<size_t, uint64_t>{1, 536870913}},
      {"the sum one byte over",
       {{"a.js", 536870912}, {"b.py", 1}},
       std::pair<size_t, uint64_t>{2, 536870913}},
      {"excluded and ignored files cost nothing",
       {{"a.js", 536870912},
        {"gen/x.js", 536870912},
        {"ign.js", 536870912},
        {".ignore", 0}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [name, size] : c.files) {
      write_file(dir.path() / name);
      ASSERT_EQ(::truncate((dir.path() / name).c_str(), size), 0);  // sparse
    }
    write_file(dir.path() / ".ignore", "ign.js\n");
    Result<SourceWalk, AnalysisError> walked =
        walk_sources(dir.path(), compile_glob_set({"gen/**"}));
    if (!c.error) {
      EXPECT_TRUE(walked.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(walked.has_value()) << c.name;
    ASSERT_TRUE(walked.error().is<AnalysisError::WorkspaceBudget>()) << c.name;
    const auto& budget = walked.error().as<AnalysisError::WorkspaceBudget>();
    EXPECT_EQ(budget.files, c.error->first) << c.name;
    EXPECT_EQ(budget.bytes, c.error->second) << c.name;
  }
}

// Runs the walk as an unprivileged user when the tests run as root, so
// that permissions bite; returns the diagnostics and sources as text.
std::string walk_as_user(const fs::path& root) {
  // Gives the result as one string, because it may have to cross a pipe from another process. Each
  // diagnostic takes one line, and the JavaScript files follow.
  auto describe = [&root] {
    std::string out;
    Result<SourceWalk, AnalysisError> walked = walk_sources(root, std::nullopt);
    if (!walked) return walked.error().message();
    for (const Diagnostic& d : walked->diagnostics) {
      out += d.code + " | " + d.message + " | " +
             (d.source ? d.source->file : "-") + ":" +
             (d.source ? std::to_string(d.source->line) + ":" +
                             std::to_string(d.source->column)
                       : "") +
             "\n";
    }
    for (const std::string& p : relative(walked->js_files, root))
      out += p + "\n";
    return out;
  };
  // Permission checks already apply to an ordinary user, so no second process is needed.
  if (::geteuid() != 0) return describe();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // The change of user happens in a child process, because a process that gives up root this way
  // can't take it back, and the later tests would run without it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group has to change first: after setuid the process may no longer change it. The child
    // leaves through _exit, which skips the exit handlers and buffered output it inherited from
    // the test program.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::string text = describe();
    // A short or failed write ends in exit code 4, so the parent doesn't take partial text for the
    // result.
    const ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Reads to the end before waiting for the child. In the other order a child with more text than
  // the pipe holds would block, and both would wait forever. The end is seen only because the
  // parent has closed its own write end.
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Setup failures come back as text that matches no expected result, so the comparison fails and
  // shows the reason.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

TEST_F(WalkTest, UnreadableEntriesBecomeWarnings) {
  write_file(root() / "node_modules/locked/x.js");
  write_file(root() / "src/locked/y.js");
  write_file(root() / "src/listable/m.js");
  write_file(root() / "src/listable/README");
  write_file(root() / "ok.js");
  ::chmod(root().c_str(), 0755);  // mkdtemp made it private
  // The other user must be able to pass through the parent folders, or the walk would stop above
  // the locked ones.
  for (const char* d : {"node_modules", "src"})
    ::chmod((root() / d).c_str(), 0755);
  ASSERT_EQ(::chmod((root() / "node_modules/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((root() / "src/locked").c_str(), 0), 0);
  // Listable but not searchable: names without metadata.
  ASSERT_EQ(::chmod((root() / "src/listable").c_str(), 0444), 0);
  // The result is stored and the modes are restored before the comparison, so the tree can be
  // removed again even if the test fails. README in the listable folder has no line in the
  // expected text, because only the source m.js gets a metadata warning.
  const std::string walked = walk_as_user(root());
  for (const char* d : {"node_modules/locked", "src/locked", "src/listable"}) {
    ::chmod((root() / d).c_str(), 0755);
  }
  // The locked directory inside node_modules is reported too: errors come
  // before the name tests.
  EXPECT_EQ(
      walked,
      "source-discovery | filesystem traversal failed: permission denied | "
      "node_modules/locked:1:1\n"
      "source-discovery | filesystem traversal failed: permission denied | "
      "src/locked:1:1\n"
      "source-discovery | metadata lookup failed: permission denied | "
      "src/listable/m.js:1:1\n"
      "ok.js\n");
}

TEST_F(WalkTest, DeepTreesAndLongPaths) {
  // Deeper than the open-descriptor limit and longer than PATH_MAX.
  constexpr int kDepth = 300;
  // Each level adds 41 characters with its slash, so 300 levels give about 12300, while PATH_MAX
  // on Linux is 4096.
  const std::string name(40, 'd');
  // fds[i] is the open folder at depth i. Each step works relative to one of them, since a full
  // path would be too long for the system calls. They stay open for the removal at the end, 301 in
  // all.
  std::vector<int> fds{
      ::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  auto touch = [](int dir, const char* file) {
    const int fd = ::openat(dir, file, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  };
  for (int i = 0; i < kDepth; ++i) {
    touch(fds.back(), "a.js");
    touch(fds.back(), "z.py");  // walked after returning from below
    ASSERT_EQ(::mkdirat(fds.back(), name.c_str(), 0755), 0);
    fds.push_back(
        ::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
  }
  touch(fds.back(), "bottom.js");

  Result<SourceWalk, AnalysisError> walked = walk_sources(root(), std::nullopt);
  ASSERT_TRUE(walked.has_value());
  EXPECT_TRUE(walked->diagnostics.empty());
  // One a.js in each of the 300 levels and bottom.js make 301. bottom.js has no Python
  // counterpart, so that list has 300.
  EXPECT_EQ(walked->js_files.size(), size_t{kDepth + 1});
  EXPECT_EQ(walked->python_files.size(), size_t{kDepth});
  // The checks below call back(), which is undefined on an empty list.
  ASSERT_FALSE(walked->js_files.empty());
  EXPECT_GT(walked->js_files.back().native().size(), size_t{PATH_MAX});
  // "a.js" sorts before the folder name at each level, so the deepest file comes last.
  EXPECT_EQ(walked->js_files.back().filename(), "bottom.js");

  // Tear down from the bottom: the paths are too long for plain removal.
  ::unlinkat(fds.back(), "bottom.js", 0);
  // A folder can be removed only when it is empty. Each round removes folder i, which the round
  // before has emptied, and then the two files beside it. The last round leaves the root empty.
  for (int i = kDepth; i > 0; --i) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    ::unlinkat(fds[i - 1], "a.js", 0);
    ::unlinkat(fds[i - 1], "z.py", 0);
  }
  ::close(fds[0]);
}

}  // namespace
}  // namespace railvane
