// Runs the built binary in temporary folders and checks the streams, the
// exit code and the files on disk.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace railvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the railvane binary as a child process and compares its exit code, its streams and the
// resulting folder listing with literal expectations. A test builds a temporary tree, calls
// run_railvane with arguments and a working folder, then reads back what the run left on disk. The
// expected codes are 0 for success, 1 for stale artifacts, 2 for usage, configuration, input and
// write errors and the strict gate, and 101 for a failed write to standard output. Tests that need
// ulimit, unshare or setpriv start the binary through a shell. kReplacement is U+FFFD in UTF-8,
// expected where control characters of a path are printed.
const std::string kReplacement = "\xef\xbf\xbd";

// Counts line feeds, not lines of text: "a\nb" gives 1. A test that expects 1 therefore also
// demands that the single message ends with a line feed.
size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The lines of `text` that begin with "railvane: ".
std::vector<std::string> error_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text. The start then becomes size +
    // 1, which is past the end, so the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // rfind with position 0 can match at the start of the line and nowhere else, so a line that
    // merely mentions "railvane: " further on is not taken.
    if (line.rfind("railvane: ", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Usage text that nobody asked for is an error: it goes to standard error with code 2. Help that
// was asked for goes to standard output with code 0 and leaves standard error empty.
TEST(CliEndToEnd, HelpVersionAndNoArguments) {
  TempDir dir;
  auto none = run_railvane({}, dir.path());
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, HasSubstr("Usage: railvane"));
  EXPECT_THAT(none.err, HasSubstr("generate"));

  auto help = run_railvane({"--help"}, dir.path());
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_THAT(help.out, HasSubstr("Generate a trustworthy API map in the "
                                  "visual language of a railvane map"));
  EXPECT_THAT(
      help.out,
      HasSubstr("Analyze source and write deterministic map artifacts"));
  EXPECT_THAT(help.out, HasSubstr("Verify that existing artifacts match the "
                                  "current source without writing"));

  auto version = run_railvane({"--version"}, dir.path());
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "railvane 0.1.0\n");
  EXPECT_EQ(version.err, "");

  auto command_help = run_railvane({"check", "--help"}, dir.path());
  EXPECT_EQ(command_help.code, 0);
  for (const char* text :
       {"Application root to scan",
        "Output basename. Extensions are added per format",
        "Framework adapter; repeat to combine adapters",
        "Artifact format; repeat to select multiple formats",
        "Local `OpenAPI` 3.0/3.1 JSON or YAML document; repeat to merge",
        "Configuration file. Defaults to ROOT/.railvane.toml when present",
        "Visual theme",
        "Treat warnings and errors from static analysis as fatal"}) {
    EXPECT_THAT(command_help.out, HasSubstr(text));
  }
  // The four runs share one folder, so a single listing at the end shows that none of them created
  // a file in it.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
}

struct UsageCase {
  std::vector<std::string> args;
  std::string err_part;  // empty: any text
};

TEST(CliEndToEnd, UsageErrorsExitWithTwoBeforeAnyAnalysis) {
  // Formats and themes are matched with case, so "SVG" and "Paper" are refused, while framework
  // names ignore case (see AcceptedSpellings). A plain flag such as --strict takes no value, not
  // even "true". An empty value is refused in each of its spellings, for options and for the root
  // alike.
  const UsageCase cases[] = {
      {{"generate", "--format", "SVG"}, "SVG not in {svg,html,json}"},
      {{"generate", "--format", "pdf"}, "{svg,html,json}"},
      {{"check", "--theme", "Paper"}, "Paper not in {auto,paper,midnight}"},
      {{"generate", "--framework", "vue"}, "unsupported framework 'vue'"},
      {{"generate", "--framework", "next.js"},
       "unsupported framework 'next.js'"},
      {{"generate", "--out", "a", "--out", "b"}, "--out"},
      {{"generate", "--config", "a.toml", "--config", "b.toml"}, "--config"},
      {{"generate", "--theme", "auto", "--theme", "paper"}, "--theme"},
      {{"generate", "--strict=true"}, "--strict"},
      {{"generate", "--strict=false"}, "--strict"},
      {{"generate", "--out="}, "value is required"},
      {{"generate", "--out=", "--strict"}, "value is required"},
      {{"generate", "--out", ""}, "value is required"},
      {{"generate", ""}, "value is required"},
      {{"generate", "--config", ""}, "value is required"},
      {{"generate", "--openapi", ""}, "value is required"},
      {{"generate", "--framework"}, "--framework"},
      {{"generate", "a", "b"}, "b"},
      {{"generate", "-o", "x"}, ""},
      {{"frobnicate"}, "the subcommand 'frobnicate' wasn't recognized"},
      {{"GENERATE", "."}, "the subcommand 'GENERATE' wasn't recognized"},
      {{"gen", "--help"}, "the subcommand 'gen' wasn't recognized"},
      {{"--out", "x"}, ""},
      {{"--strict"}, ""},
      {{"generate", "--bogus"}, "--bogus"},
      {{"check", "--format", "json\nsecond line"}, "not in"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto result = run_railvane(c.args, dir.path());
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.code, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_THAT(result.err, StartsWith("railvane: ")) << shown;
    // The last case carries a line feed inside the format value. Echoed raw, it would make the
    // count 2, so this line also checks that the message stays on one line.
    EXPECT_EQ(line_count(result.err), 1u) << shown;
    if (!c.err_part.empty()) {
      EXPECT_THAT(result.err, HasSubstr(c.err_part)) << shown;
    }
    // Analysis of this empty folder would give a no-routes diagnostic, as other tests show. Its
    // absence tells that the arguments were refused before the analysis began.
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("no-routes"))) << shown;
  }
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
}

TEST(CliEndToEnd, AcceptedSpellings) {
  TempDir dir;
  // Framework names ignore case; repeated options keep every value; the
  // positional root is not taken as a second value of a repeatable option.
  auto result = run_railvane(
      {"generate", "--framework", "EXPRESS", "--framework", "NextJS",
       "--format", "json", "--format", "json", "--theme", "midnight", "."},
      dir.path());
  EXPECT_EQ(result.code, 0) << result.err;
  // The format json was given twice and still yields one artifact. The exit code of 0 also shows
  // that the no-routes warning of an empty folder is not fatal without --strict.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"railvane.json"});
}

// A pinned dependency rule is a line of the standalone map even with a
// single station; unpinned single-station lines are left to the page.
TEST(CliEndToEnd, PinnedRuleIsALineOfTheSvg) {
  TempDir dir;
  const fs::path fixture =
      fs::path(RAILVANE_FIXTURES) / "analysis" / "express-trace";
  // The output base is an absolute path in the temporary folder. Without it the map would go to
  // the default place under the root, which here is the fixture folder itself.
  auto result = run_railvane({"generate", fixture.string(), "--format", "svg",
                              "--out", (dir.path() / "map").string()},
                             dir.path());
  ASSERT_EQ(result.code, 0) << result.err;
  const std::string svg = read_text(dir.path() / "map.svg");
  EXPECT_THAT(svg, HasSubstr(">Mail provider</text>"));
  EXPECT_THAT(svg, ::testing::Not(HasSubstr(">Stripe</text>")));
}

TEST(CliEndToEnd, GenerateThenCheckThenStale) {
  TempDir dir;
  fs::path json = dir.path() / "railvane.json";
  auto generate = run_railvane({"generate", "--format", "json"}, dir.path());
  ASSERT_EQ(generate.code, 0) << generate.err;
  // The artifact is reported by its full path although no --out was given. The one diagnostic in
  // the summary is the no-routes warning checked next.
  EXPECT_EQ(generate.out,
            "wrote " + json.string() +
                "\nrailvane: 0 stations, 0 lines, 1 diagnostics\n");
  // The diagnostic of an empty tree is printed, with no error line.
  EXPECT_THAT(generate.err, StartsWith("warning [no-routes] "));
  EXPECT_EQ(line_count(generate.err), 1u);
  std::string content = read_text(json);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.front(), '{');
  EXPECT_EQ(content.back(), '\n');
  struct stat info {};
  ASSERT_EQ(::stat(json.c_str(), &info), 0);
  // The process mask can be read only by setting it, so it is set to 0 for a moment and put back
  // at once. Leaving it at 0 would change the mode of files created later.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // With the common mask 022 the expected mode is 0666 & ~022 = 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask)
      << "ordinary permissions, not the 0600 of a temp file";

  // Run from "/" with the root as an argument, check still finds the artifact. The default output
  // base thus follows the analysis root and not the working folder.
  auto check =
      run_railvane({"check", dir.path().string(), "--format", "json"}, "/");
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.out, "railvane: artifacts are current (0 stations)\n");

  // The same bytes again: generate is deterministic.
  auto again = run_railvane({"generate", "--format", "json"}, dir.path());
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(read_text(json), content);

  // Three small edits that a lenient comparison might let pass: the final line feed removed, one
  // line feed added, and a CR LF inserted after the opening brace. Each must count as stale, so
  // the comparison is by exact bytes.
  const std::string changed[] = {
      content.substr(0, content.size() - 1), content + "\n",
      content.substr(0, 1) + "\r\n" + content.substr(1)};
  for (const std::string& text : changed) {
    dir.write("railvane.json", text);
    auto stale = run_railvane({"check", "--format", "json"}, dir.path());
    EXPECT_EQ(stale.code, 1);
    EXPECT_EQ(stale.out, "");
    // Only the end of the stream is compared, because the no-routes warning of the empty tree
    // comes before the stale line.
    EXPECT_THAT(stale.err,
                ::testing::EndsWith("stale: " + json.string() + "\n"));
    EXPECT_TRUE(error_lines(stale.err).empty());
    EXPECT_EQ(read_text(json), text) << "check never writes";
  }

  // A link to a file with the right content is stale too.
  dir.write("real.json", content);
  // The regular file has to go first, since create_symlink fails on an existing path. The link
  // leads to the same bytes, so the type of the file is the one thing that can make it stale.
  fs::remove(json);
  fs::create_symlink(dir.path() / "real.json", json);
  EXPECT_EQ(run_railvane({"check", "--format", "json"}, dir.path()).code, 1);
}

TEST(CliEndToEnd, OnlyStaleArtifactsAreListedInOrder) {
  TempDir dir;
  ASSERT_EQ(
      run_railvane({"generate", "--format", "json", "--out", "m"}, dir.path())
          .code,
      0);
  // json, svg order requested as svg, json: only the missing .svg is stale.
  auto check = run_railvane({"check", "--format", "json", "--format", "svg",
                             "--format", "json", "--out", "m"},
                            dir.path());
  // Staleness exits with 1. A code of 2 is taken to mean that the svg could not be rendered on
  // this machine, which says nothing about the list of stale files, so the test is skipped.
  if (check.code == 2) GTEST_SKIP() << "renderer not available: " << check.err;
  EXPECT_EQ(check.code, 1);
  EXPECT_THAT(
      check.err,
      ::testing::EndsWith("stale: " + (dir.path() / "m.svg").string() + "\n"));
  // m.json was written by the run above and is current, so it must not appear although json was
  // requested twice.
  EXPECT_THAT(check.err, ::testing::Not(HasSubstr("m.json")));
}

TEST(CliEndToEnd, DirectoryOrFifoAtArtifactPath) {
  TempDir dir;
  fs::create_directory(dir.path() / "railvane.json");
  auto check = run_railvane({"check", "--format", "json"}, dir.path());
  EXPECT_EQ(check.code, 1);
  EXPECT_THAT(check.err,
              HasSubstr("stale: " + (dir.path() / "railvane.json").string()));

  // For check a directory at the artifact path is just stale, code 1. For generate it is a
  // failure: the staged file cannot be moved over a directory, and the system error "Is a
  // directory" ends the message.
  auto generate = run_railvane({"generate", "--format", "json"}, dir.path());
  EXPECT_EQ(generate.code, 2);
  EXPECT_EQ(error_lines(generate.err),
            std::vector<std::string>{"railvane: failed to replace artifact " +
                                     (dir.path() / "railvane.json").string() +
                                     ": Is a directory"});
  // The staging file is gone.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"railvane.json"});

  // A FIFO is stale without being opened (opening it would block).
  TempDir fifo_dir;
  // Opening a FIFO for reading blocks until a writer comes, and none does here. A check that
  // opened it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((fifo_dir.path() / "railvane.json").c_str(), 0600), 0);
  auto fifo = run_railvane({"check", "--format", "json"}, fifo_dir.path());
  EXPECT_EQ(fifo.code, 1);
}

TEST(CliEndToEnd, ConfigurationErrors) {
  struct Case {
    std::string config;
    std::string message;  // after "railvane: "
  };
  // One folder serves every case: each pass overwrites .railvane.toml. Its path is needed before
  // the table is built, because the parse errors quote it.
  TempDir probe;
  const std::string at = probe.path().string() + "/.railvane.toml";
  const Case cases[] = {
      {"frameworks = []\n",
       "invalid configuration: frameworks must contain between 1 and 8 "
       "entries"},
      {"version = 3\n",
       "unsupported configuration version 3; expected version 1"},
      {"[output]\nbase = \"../x\"\n",
       "invalid configuration: output.base must be a root-relative path "
       "without '..' components"},
      {"[output]\nbase = \"/tmp/x\"\n",
       "invalid configuration: output.base must be a root-relative path "
       "without '..' components"},
      {"unknown = 1\n", "failed to parse configuration at " + at +
                            ": TOML parse error at line 1, column 1: "
                            "unknown field `unknown`, expected one of "
                            "`version`, `frameworks`, `openapi`, "
                            "`output`, `scan`, `map`, `dependency`"},
      {"[map]\nmax_lines = -3\n",
       "failed to parse configuration at " + at +
           ": TOML parse error at line 2, column 13: invalid value: integer "
           "`-3`, expected unsigned 64-bit integer"},
      {"[map]\nmax_lines = [1,\n\n",
       "failed to parse configuration at " + at +
           ": TOML parse error at line 3, column 2: Error while parsing "
           "array: encountered end-of-file"},
      {"map.max_lines = 18446744073709551615\n",
       "failed to parse configuration at " + at + ": "},
      {"title = \"\xff\"\n", "failed to read configuration at " + at +
                                 ": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    probe.write(".railvane.toml", c.config);
    auto result = run_railvane({"generate", "--format", "json"}, probe.path());
    EXPECT_EQ(result.code, 2) << c.config;
    EXPECT_EQ(result.out, "") << c.config;
    // Exactly one line: the error, before any analysis.
    ASSERT_EQ(line_count(result.err), 1u) << result.err;
    // A prefix match lets a case leave the tail of the message open, while the line count above
    // still rules out a second line.
    EXPECT_THAT(result.err, StartsWith("railvane: " + c.message)) << c.config;
    // Neither the message for the invalid byte 0xFF nor any other message here may contain the
    // replacement character: the faulty text is not echoed.
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr(kReplacement)))
        << c.config;
    EXPECT_EQ(list_dir(probe.path()),
              std::vector<std::string>{".railvane.toml"});
  }
}

TEST(CliEndToEnd, ConfiguredBaseWithNulWritesNothing) {
  TempDir dir;
  dir.write(".railvane.toml",
            "[output]\nbase = \"a\\u0000b\"\nformats = [\"json\"]\n");
  auto result = run_railvane({"generate"}, dir.path());
  EXPECT_EQ(result.code, 2);
  // A staging file is named after the artifact plus ".tmp-", the process id and a counter, hence
  // the use of result.pid. The NUL is printed as the replacement character, and the failure is
  // reported for the staging name, before any artifact exists.
  EXPECT_EQ(error_lines(result.err),
            std::vector<std::string>{
                "railvane: failed to write artifact " + dir.path().string() +
                "/a" + kReplacement + "b.json.tmp-" +
                std::to_string(result.pid) + "-0: Invalid argument"});
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{".railvane.toml"});
  // For check the same base is no error: no such artifact can exist, so it is reported as stale
  // with code 1.
  EXPECT_EQ(run_railvane({"check"}, dir.path()).code, 1);
}

TEST(CliEndToEnd, ExplicitConfigIsRelativeToTheRoot) {
  TempDir dir;
  dir.write("app/settings.toml",
            "[output]\nformats = [\"json\"]\nbase = \"docs/map\"\n");
  // The process runs in the parent of "app", yet settings.toml is found inside "app". The
  // configured base is resolved against that root too, which gives app/docs/map.json.
  auto result = run_railvane({"generate", "app", "--config", "settings.toml"},
                             dir.path());
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(fs::exists(dir.path() / "app/docs/map.json"));

  auto missing =
      run_railvane({"generate", "app", "--config", "nope.toml"}, dir.path());
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "railvane: failed to read configuration at " +
                             (dir.path() / "app/nope.toml").string() +
                             ": No such file or directory\n");

  // "docs" exists by now because the first run created it for docs/map.json. This step therefore
  // depends on that run and would otherwise get the error for a missing file.
  auto directory =
      run_railvane({"generate", "app", "--config", "docs"}, dir.path());
  EXPECT_EQ(directory.code, 2);
  EXPECT_EQ(directory.err, "railvane: configuration must be a regular file: " +
                               (dir.path() / "app/docs").string() + "\n");
}

TEST(CliEndToEnd, AutomaticConfigMustBeARegularFileInsideTheRoot) {
  TempDir dir;
  dir.write("real.toml", "[output]\nformats = [\"json\"]\n");
  // The link's target lies in the same root and is a valid configuration. What is refused is thus
  // the link itself, not the place it leads to.
  fs::create_symlink(dir.path() / "real.toml", dir.path() / ".railvane.toml");
  const std::string refused =
      "railvane: automatic configuration must be a regular file inside the "
      "analysis root: " +
      (dir.path() / ".railvane.toml").string() + "\n";
  auto linked = run_railvane({"generate"}, dir.path());
  EXPECT_EQ(linked.code, 2);
  EXPECT_EQ(linked.err, refused);

  // The same file named explicitly is read through the link.
  auto explicit_link =
      run_railvane({"generate", "--config", ".railvane.toml"}, dir.path());
  EXPECT_EQ(explicit_link.code, 0) << explicit_link.err;
  EXPECT_TRUE(fs::exists(dir.path() / "railvane.json"));

  TempDir fifo;
  // Opening this FIFO would block for want of a writer, so the run has to judge the file by its
  // type before it reads it.
  ASSERT_EQ(::mkfifo((fifo.path() / ".railvane.toml").c_str(), 0600), 0);
  auto fifo_run = run_railvane({"check"}, fifo.path());
  EXPECT_EQ(fifo_run.code, 2);
  EXPECT_EQ(fifo_run.err,
            "railvane: automatic configuration must be a regular file inside "
            "the analysis root: " +
                (fifo.path() / ".railvane.toml").string() + "\n");

  TempDir directory;
  fs::create_directory(directory.path() / ".railvane.toml");
  auto dir_run = run_railvane({"check"}, directory.path());
  EXPECT_EQ(dir_run.code, 2);
  EXPECT_THAT(
      dir_run.err,
      StartsWith("railvane: automatic configuration must be a regular file"));
}

TEST(CliEndToEnd, OutputBaseSafety) {
  TempDir dir;
  TempDir elsewhere;
  // The link stands inside the root and leads out of it. A configured base may not pass through
  // it, whereas the same path given with --out is followed.
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "linked");
  dir.write(".railvane.toml",
            "[output]\nbase = \"linked/map\"\nformats = [\"json\"]\n");
  for (const char* command : {"generate", "check"}) {
    auto result = run_railvane({command}, dir.path());
    EXPECT_EQ(result.code, 2) << command;
    EXPECT_EQ(
        error_lines(result.err),
        std::vector<std::string>{"railvane: configured output path traverses a "
                                 "symbolic link or leaves the "
                                 "analysis root: " +
                                 (dir.path() / "linked/map").string()})
        << command;
  }
  // Empty after both commands: the base was refused before anything was written through the link.
  EXPECT_EQ(list_dir(elsewhere.path()), std::vector<std::string>{});

  // The same directory named with --out is accepted, and so is a base
  // outside the root.
  auto through_out =
      run_railvane({"generate", "--out", "linked/map"}, dir.path());
  EXPECT_EQ(through_out.code, 0) << through_out.err;
  EXPECT_EQ(list_dir(elsewhere.path()), std::vector<std::string>{"map.json"});
  // "../" plus the folder's name reaches the other temporary folder only because both lie in the
  // same parent. The configuration still names linked/map here; --out takes the place of its base,
  // while its formats stay in force and yield up.json.
  auto outside =
      run_railvane({"generate", "--out",
                    "../" + elsewhere.path().filename().string() + "/up"},
                   dir.path());
  EXPECT_EQ(outside.code, 0) << outside.err;
  EXPECT_TRUE(fs::exists(elsewhere.path() / "up.json"));

  // Directories of a configured base that do not exist yet are created.
  dir.write(".railvane.toml",
            "[output]\nbase = \"docs/api/map\"\nformats = [\"json\"]\n");
  auto nested = run_railvane({"generate"}, dir.path());
  EXPECT_EQ(nested.code, 0) << nested.err;
  EXPECT_TRUE(fs::exists(dir.path() / "docs/api/map.json"));
}

TEST(CliEndToEnd, StrictGateStopsBeforeAnyArtifact) {
  TempDir dir;
  // An artifact with the wrong content is in place beforehand. Without the gate generate would
  // replace it and check would exit with 1 as stale, so the code 2 and the untouched "old"
  // separate the gate from both.
  dir.write("railvane.json", "old\n");
  for (const char* command : {"generate", "check"}) {
    auto result =
        run_railvane({command, "--strict", "--format", "json"}, dir.path());
    EXPECT_EQ(result.code, 2) << command;
    EXPECT_EQ(result.out, "") << command;
    EXPECT_THAT(result.err, StartsWith("warning [no-routes] ")) << command;
    // The diagnostic itself is the whole explanation; a strict stop adds no "railvane: " line.
    EXPECT_TRUE(error_lines(result.err).empty()) << command;
  }
  EXPECT_EQ(read_text(dir.path() / "railvane.json"), "old\n");
}

TEST(CliEndToEnd, ErrorLinesAreSanitized) {
  TempDir dir;
  // The line feed and the escape byte are each replaced by one U+FFFD, while the tab is kept. Of
  // the colour sequence only the escape byte goes, so "[31m" remains as ordinary text.
  auto result = run_railvane({"check", "no\nsuch\x1b[31mroot\t"}, dir.path());
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.err, "railvane: failed to resolve analysis root no" +
                            kReplacement + "such" + kReplacement +
                            "[31mroot\t: No such file or directory\n");
}

TEST(CliEndToEnd, DiagnosticsWithControlCharactersPrintOnOneLine) {
  TempDir dir;
  // A source that is not UTF-8 gives a diagnostic naming the file; the name
  // carries an escape sequence and a line feed.
  dir.write("bad\x1b[31m\nname.js", "const s = \"\xff\";\n");
  auto result = run_railvane({"check", "--format", "json"}, dir.path());
  // The unreadable source gives a diagnostic and does not end the run. The code is 1 because no
  // artifact has been generated in this folder.
  EXPECT_EQ(result.code, 1);
  EXPECT_THAT(result.err, HasSubstr("] Could not read bad" + kReplacement +
                                    "[31m" + kReplacement + "name.js"));
  EXPECT_THAT(result.err, ::testing::Not(HasSubstr("\x1b")));
  // Two diagnostics (source-read, no-routes) and the stale line.
  EXPECT_EQ(line_count(result.err), 3u) << result.err;
}

TEST(CliEndToEnd, FailedStandardOutputWriteExitsWith101) {
  TempDir dir;
  auto closed = run_railvane({"generate", "--format", "json"}, dir.path(),
                             Stdout::Closed);
  EXPECT_EQ(closed.code, 101) << closed.err;
  // The artifact was moved into place before the failed "wrote" line.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"railvane.json"});

  // The artifact left by the first run is current, so this check would succeed with 0. The lost
  // success message alone turns the result into 101.
  auto broken = run_railvane({"check", "--format", "json"}, dir.path(),
                             Stdout::BrokenPipe);
  EXPECT_EQ(broken.code, 101);

  auto version = run_railvane({"--version"}, dir.path(), Stdout::Closed);
  EXPECT_EQ(version.code, 101);
}

// The id of a process that has ended (a child that was reaped).
long dead_pid() {
  // The child ends at once, and its id is the result. The id is free only after the child has been
  // reaped, and the system may give it to a later process.
  pid_t child = ::fork();
  // _exit skips the exit handlers and the flushing of stdio buffers, which the child inherited
  // from the test process and would otherwise run a second time.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<long>(child);
}

TEST(CliEndToEnd, ArtifactsAreReplacedAsASet) {
  TempDir dir;
  const std::vector<std::string> generate = {"generate", "--out",    "map",
                                             "--format", "svg",      "--format",
                                             "html",     "--format", "json"};
  // A first full run shows that the three formats can be written here. The html and json files are
  // then overwritten with marker text, so that any later replacement is visible.
  ASSERT_EQ(run_railvane(generate, dir.path()).code, 0);
  dir.write("map.html", "old html\n");
  dir.write("map.json", "old json\n");
  fs::remove(dir.path() / "map.svg");
  fs::create_directory(dir.path() / "map.svg");

  // The last target is a directory: nothing is replaced, nothing is left.
  auto blocked = run_railvane(generate, dir.path());
  EXPECT_EQ(blocked.code, 2);
  EXPECT_EQ(blocked.out, "");
  // The html and json targets could have been replaced, but one blocked target holds back the
  // whole set. Both markers must survive.
  EXPECT_EQ(read_text(dir.path() / "map.html"), "old html\n");
  EXPECT_EQ(read_text(dir.path() / "map.json"), "old json\n");
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"map.html", "map.json", "map.svg"}));

  // A closed standard output fails after every artifact is in place.
  fs::remove(dir.path() / "map.svg");
  auto closed = run_railvane(generate, dir.path(), Stdout::Closed);
  EXPECT_EQ(closed.code, 101);
  // The opposite of the blocked run: here the output fails after the replacement, so the markers
  // must be gone although the exit code is not 0.
  EXPECT_NE(read_text(dir.path() / "map.html"), "old html\n");
  EXPECT_NE(read_text(dir.path() / "map.json"), "old json\n");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "map.svg"));
}

TEST(CliEndToEnd, ConcurrentRunsLeaveOneWholeSet) {
  TempDir dir;
  auto args = [](const char* theme) {
    return std::vector<std::string>{"generate", "--out",    "map",
                                    "--theme",  theme,      "--format",
                                    "svg",      "--format", "html"};
  };
  ASSERT_EQ(run_railvane(args("paper"), dir.path()).code, 0);
  const std::string paper_svg = read_text(dir.path() / "map.svg");
  const std::string paper_html = read_text(dir.path() / "map.html");
  ASSERT_EQ(run_railvane(args("midnight"), dir.path()).code, 0);
  const std::string midnight_svg = read_text(dir.path() / "map.svg");
  // If both themes gave the same svg, the comparison in the loop could not tell which run had won.
  ASSERT_NE(paper_svg, midnight_svg);
  // The scheduler decides how the two runs interleave, so one pass proves little; twenty give a
  // mixture more chances to show.
  for (int trial = 0; trial < 20; ++trial) {
    std::thread other([&] { run_railvane(args("paper"), dir.path()); });
    run_railvane(args("midnight"), dir.path());
    other.join();
    const bool paper = read_text(dir.path() / "map.svg") == paper_svg;
    // Either run may win, so no theme is expected. The html must be the paper one exactly when the
    // svg is: a paper svg beside a midnight html gives false against true and fails.
    EXPECT_EQ(read_text(dir.path() / "map.html") == paper_html, paper)
        << "trial " << trial;
  }
}

// A run holds a lock on each of its staging files; what nobody holds is
// abandoned, whatever process id it names (a live run in another PID
// namespace may name any) and whichever format it is.
TEST(CliEndToEnd, StagingFilesOfDeadRunsAreRemoved) {
  TempDir dir;
  const std::string dead = "map.json.tmp-" + std::to_string(dead_pid()) + "-0";
  // This name also carries the id of an ended process, so the id cannot save it. What sets it
  // apart from the first file is the lock taken below.
  const std::string live = "map.json.tmp-" + std::to_string(dead_pid()) + "-3";
  dir.write(dead, "{");
  dir.write(live, "{");
  dir.write("map.svg.tmp-1-0", "<");     // a format this run does not write
  dir.write("other.json.tmp-1-0", "{");  // not an artifact of this run
  // The lock belongs to this open file and lasts until it is closed. Close-on-exec keeps the
  // descriptor out of the started binary, so the test process is the holder that the run meets.
  const int held = ::open((dir.path() / live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto run = run_railvane({"generate", "--format", "json", "--out", "map"},
                          dir.path());
  ::close(held);
  ASSERT_EQ(run.code, 0) << run.err;
  // The unlocked json file and the svg file are gone, the latter although this run writes no svg.
  // The locked file stays, and so does other.json.tmp-1-0, whose base is not "map".
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"map.json", live, "other.json.tmp-1-0"}));
}

// Two runs in PID namespaces of their own (containers sharing the output
// folder) may name each other's live staging files by a process id that
// does not exist, or is another process, in their own namespace: neither
// takes the other's files, each replaces the set whole, and nothing staged
// is left.
TEST(CliEndToEnd, RunsInOtherPidNamespacesKeepTheirStagingFiles) {
  // Mapping the user to root in a new user namespace lets an ordinary user create the PID
  // namespace. --fork is needed because the new PID namespace applies to children, and
  // --mount-proc makes /proc show that namespace.
  const std::string unshare =
      "unshare --user --map-root-user --pid --fork --mount-proc";
  // A trial run of "true" finds out whether the kernel and its settings allow this; if not, the
  // test is skipped.
  if (std::system((unshare + " true >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "no user and PID namespaces here";
  TempDir dir;
  // The script lives in a folder of its own, so that the listing of the output folder holds
  // nothing but artifacts and the two logs.
  TempDir scripts;
  const std::string example =
      (fs::path(RAILVANE_SOURCE_DIR) / "examples" / "shop").string();
  const std::string base = (dir.path() / "map").string();
  // One run is its namespace's first process, the other a later one: each
  // names the other by a number its own namespace gives to nobody or to
  // another process.
  auto run_in_namespace = [&](const char* theme, bool first_process) {
    // The binary, the example and the base are passed as $0, $1 and $2, which keeps the paths out
    // of the inner script. With exec the binary takes over the shell's process; otherwise three
    // short processes run first. Messages and exit codes are appended to "err" and "codes" in the
    // working folder, as two runs share them.
    return unshare + " sh -c '" +
           (first_process ? "exec" : "/bin/true; /bin/true; /bin/true;") +
           " \"$0\" generate \"$1\" --out \"$2\" --theme " + theme +
           " --format svg --format html --format json' '" + RAILVANE_BINARY +
           "' '" + example + "' '" + base +
           "' >/dev/null 2>>err; echo $? >>codes";
  };
  ASSERT_EQ(run_railvane({"generate", example, "--out", base, "--theme",
                          "paper", "--format", "svg", "--format", "html"},
                         dir.path())
                .code,
            0);
  const std::string paper_svg = read_text(dir.path() / "map.svg");
  const std::string paper_html = read_text(dir.path() / "map.html");
  for (int trial = 0; trial < 10; ++trial) {
    // Both runs start in the background and the script waits for them. The parity of the trial
    // swaps the roles: in even trials the paper run uses exec, in odd ones the midnight run.
    const fs::path script = scripts.write(
        "both.sh", "cd '" + dir.path().string() + "'\n(" +
                       run_in_namespace("paper", trial % 2 == 0) + ") &\n(" +
                       run_in_namespace("midnight", trial % 2 != 0) +
                       ") &\nwait\n");
    ASSERT_EQ(std::system(("sh '" + script.string() + "'").c_str()), 0);
    // A plain wait returns 0 whatever the runs returned, so their codes come through this file.
    // Either may write first, but both lines must be 0.
    EXPECT_EQ(read_text(dir.path() / "codes"), "0\n0\n") << "trial " << trial;
    EXPECT_EQ(error_lines(read_text(dir.path() / "err")),
              std::vector<std::string>{})
        << "trial " << trial;
    const bool paper = read_text(dir.path() / "map.svg") == paper_svg;
    EXPECT_EQ(read_text(dir.path() / "map.html") == paper_html, paper)
        << "trial " << trial;
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"codes", "err", "map.html", "map.json",
                                        "map.svg"}))
        << "trial " << trial;
    // The runs append to both logs. If they stayed, the next trial would read four codes instead
    // of two.
    fs::remove(dir.path() / "codes");
    fs::remove(dir.path() / "err");
  }
}

TEST(CliEndToEnd, BaseNamingADirectoryIsRefused) {
  TempDir dir;
  // Each of these ends in a slash or a dot component and so leaves no file name to which an
  // extension could be added.
  for (const char* base : {"out/", "out/.", "./"}) {
    auto run = run_railvane({"generate", "--out", base}, dir.path());
    EXPECT_EQ(run.code, 2) << base;
    EXPECT_EQ(
        error_lines(run.err),
        std::vector<std::string>{"railvane: output basename cannot be empty"})
        << base;
  }
  // "out" must not have been created either: the base is refused before any directory is made for
  // it.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
}

TEST(CliEndToEnd, OutOfMemoryIsAOneLineFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#else
  TempDir dir;
  // Printable junk in a source file: the index needs memory for it.
  std::string junk;
  uint32_t state = 1;
  // 4 << 20 is 4,194,304 characters, so the source is 4 MiB. The seed is fixed, which makes the
  // junk the same in every run.
  for (size_t i = 0; i < (4u << 20); ++i) {
    // A linear congruential step that wraps modulo 2^32, as unsigned arithmetic does. The next
    // line uses the bits from 16 up, since the low bits of such a generator repeat after short
    // periods.
    state = state * 1103515245u + 12345u;
    junk += "abcdefghij(){}[];,.=+ \n'\""[(state >> 16) % 26];
  }
  dir.write("big.ts", junk);
  dir.write("package.json", "{\"dependencies\": {\"express\": \"4\"}}\n");
  // ulimit -v counts in KiB, so the limit is about 17.6 MiB of address space. exec puts the binary
  // in place of the shell, so the status that std::system returns is the binary's own.
  const std::string command = "ulimit -v 18000; exec '" +
                              std::string(RAILVANE_BINARY) +
                              "' generate --format json 2>err >/dev/null";
  const int status =
      std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
  // An abort or a crash for lack of memory would end the process by a signal and fail here, before
  // the exit code is looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read_text(dir.path() / "err"), "railvane: out of memory\n");
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"big.ts", "err", "package.json"}));
#endif
}

// A backslash is part of a file name: "back\\slash.js" and "back/slash.js"
// are two files, with two locations in the map.
TEST(CliEndToEnd, BackslashInAFileNameIsKept) {
  TempDir dir;
  dir.write("package.json", "{\"dependencies\": {\"express\": \"4\"}}\n");
  const std::string app =
      "const express = require('express');\nconst app = express();\n";
  // The C++ escape stands for one backslash: this is a file in the root, while back/slash.js below
  // lies in a folder "back".
  dir.write("back\\slash.js", app + "app.get('/a', (req, res) => 1);\n");
  fs::create_directories(dir.path() / "back");
  dir.write("back/slash.js", app + "app.get('/b', (req, res) => 1);\n");
  auto run = run_railvane({"generate", "--format", "json"}, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string json = read_text(dir.path() / "railvane.json");
  // One backslash in the file name is two in JSON and four in this literal.
  EXPECT_THAT(json, HasSubstr("\"file\": \"back\\\\slash.js\""));
  EXPECT_THAT(json, HasSubstr("\"file\": \"back/slash.js\""));

  // The same for the folders of Next.js route files: a\b is one segment.
  TempDir next;
  next.write("package.json", "{\"dependencies\": {\"next\": \"14\"}}\n");
  fs::create_directories(next.path() / "app/api/a\\b");
  fs::create_directories(next.path() / "app/api/a/b");
  next.write("app/api/a\\b/route.ts", "export async function GET() {}\n");
  next.write("app/api/a/b/route.ts", "export async function POST() {}\n");
  run = run_railvane({"generate", "--format", "json"}, next.path());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string routes = read_text(next.path() / "railvane.json");
  // The backslash is percent-encoded as %5C, so the folder a\b gives the one segment "a%5Cb" while
  // a/b gives two. Treated as a separator, it would merge both files into the same path.
  EXPECT_THAT(routes, HasSubstr("\"path\": \"/api/a%5Cb\""));
  EXPECT_THAT(routes, HasSubstr("\"file\": \"app/api/a\\\\b/route.ts\""));
  EXPECT_THAT(routes, HasSubstr("\"path\": \"/api/a/b\""));
}

// Under a limit on address space, a small job reserves little more than it
// uses: the example back end (some 15 MB resident) runs within twice its
// resident peak plus 256 MB.
TEST(CliEndToEnd, SmallJobRunsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#else
  TempDir dir;
  const std::string example =
      (fs::path(RAILVANE_SOURCE_DIR) / "examples" / "shop").string();
  // 300000 KiB is about 293 MiB, close to the bound stated above: 2 × 15 + 256 = 286. No --format
  // is given, so the default set of svg, html and json is produced.
  const std::string command =
      "ulimit -v 300000; exec '" + std::string(RAILVANE_BINARY) +
      "' generate '" + example + "' --out '" + (dir.path() / "map").string() +
      "' 2>err >/dev/null";
  const int status =
      std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(dir.path() / "err");
  EXPECT_EQ(
      list_dir(dir.path()),
      (std::vector<std::string>{"err", "map.html", "map.json", "map.svg"}));
#endif
}

TEST(CliEndToEnd, UnreadableRootIsAnError) {
  TempDir dir;
  fs::create_directory(dir.path() / "app");
  dir.write("app/server.js", "app.get('/x', h);\n");
  // Mode 0701: another user may pass through the folder to reach "app" but cannot list it. Without
  // that bit the run under setpriv would fail at the parent and not at the root under test.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(dir.path() / "app", fs::perms::none);
  // As root every directory is readable: run as an ordinary user then.
  const std::string as_user =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                       : "";
  // Nothing can be created below /dev/null, so a run that got as far as writing would report
  // another error. 2>&1 sends both streams into the pipe, and the exact comparison below then also
  // proves that standard output was empty.
  const std::string command = as_user + "'" + std::string(RAILVANE_BINARY) +
                              "' generate '" + (dir.path() / "app").string() +
                              "' --out /dev/null/x 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  // fread returns 0 at the end of the pipe, which ends the loop. Reading to the end before pclose
  // keeps the child from blocking on a full pipe.
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, got);
  const int status = ::pclose(pipe);
  // Access is given back before the assertions, as a failing ASSERT leaves the test at once and
  // the temporary folder could then not be cleared by an ordinary user.
  fs::permissions(dir.path() / "app", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << output;
  EXPECT_EQ(output, "railvane: failed to read analysis root " +
                        (dir.path() / "app").string() +
                        ": Permission denied\n");
}

TEST(CliEndToEnd, OversizedItemsAreDroppedNotFatal) {
  TempDir dir;
  // The path is 1 + 3000 = 3001 characters and the middleware name 600. Both are expected to be
  // too long for the map, each as a different kind of item: an endpoint and a dependency.
  const std::string long_path = "/" + std::string(3000, 'p');
  const std::string long_middleware(600, 'm');
  dir.write("package.json", "{\"dependencies\": {\"express\": \"4\"}}\n");
  dir.write("server.js",
            "const express = require('express');\n"
            "const app = express();\n"
            "app.get('" +
                long_path +
                "', (req, res) => res.send('x'));\n"
                "app.use(" +
                long_middleware +
                ");\n"
                "app.get('/ok', (req, res) => res.send('ok'));\n");
  auto run = run_railvane({"generate", "--format", "json"}, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string json = read_text(dir.path() / "railvane.json");
  EXPECT_THAT(json, HasSubstr("\"path\": \"/ok\""));
  EXPECT_THAT(run.err,
              HasSubstr("warning [model-item-dropped] Dropped endpoint GET /"));
  // The overlong route is the third line of server.js, after the require and the app lines, so the
  // warning gives its source position.
  EXPECT_THAT(run.err, HasSubstr("(server.js:3)"));
  EXPECT_THAT(run.err,
              HasSubstr("[model-item-dropped] Dropped dependency mmmm"));
  // The name must be absent as a whole; the warning on standard error shows that it was dropped
  // and not merely overlooked.
  EXPECT_EQ(json.find(long_middleware), std::string::npos);
}

// 467 KB of source under a folder path of 3,600 bytes: 5,000 interleaved
// middleware and routes, each relation's evidence repeating the path, some
// hundreds of megabytes as a map. The map is cut to fit the output budget:
// generate writes the artifacts and check answers.
TEST(CliEndToEnd, MapOverTheOutputBudgetIsCutToFit) {
  TempDir dir;
  fs::path folder;
  // Each segment has 8 + 3 + 190 = 201 bytes, below the usual limit of 255 for one name. Eighteen
  // of them with 17 separators make 3,635 bytes, which leaves room for the temporary folder under
  // the usual path limit of 4,096.
  for (int i = 0; i < 18; ++i)
    folder /= "segment_" + std::to_string(100 + i) + std::string(190, 'x');
  std::string server =
      "const express = require('express');\nconst app = express();\n";
  // Express applies a middleware to the routes registered after it. Route 0 thus stands behind one
  // middleware and route 4999 behind 5,000, which is what makes the relations grow so far beyond
  // the source.
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    server += "app.use(authenticateAndAuthorizeRequest" + n +
              "); app.get('/api/v1/items/" + n + "/details', handler);\n";
  }
  fs::create_directories(dir.path() / folder);
  dir.write((folder / "server.js").string(), server);
  dir.write("package.json", "{\"dependencies\": {\"express\": \"4\"}}\n");
  const std::vector<std::string> formats = {"--format", "json", "--format",
                                            "svg"};
  std::vector<std::string> generate = {"generate", "--out", "map"};
  generate.insert(generate.end(), formats.begin(), formats.end());
  auto run = run_railvane(generate, dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("warning [model-budget-truncated] Truncated relations "
                        "to fit the 32 MiB output budget"));
  const std::string json = read_text(dir.path() / "map.json");
  // The cut takes relations away but must keep the source locations: the long path still occurs in
  // the map.
  EXPECT_THAT(json, HasSubstr(folder.string() + "/server.js"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "map.svg"));

  std::vector<std::string> check = {"check", "--out", "map"};
  check.insert(check.end(), formats.begin(), formats.end());
  auto checked = run_railvane(check, dir.path());
  // check builds the map anew and compares bytes, so it must cut at the same point as generate
  // did. A different cut would make the artifacts stale and the code 1.
  EXPECT_EQ(checked.code, 0) << checked.err;
  EXPECT_THAT(checked.err, Not(HasSubstr("output budget exceeded")));
  EXPECT_THAT(checked.err, Not(HasSubstr("exceeds the")));
}

TEST(CliEndToEnd, KilledGenerateNeverLeavesAPartialArtifact) {
  TempDir dir;
  // Enough routes for a JSON document of some size.
  std::string server =
      "const express = require(\"express\");\nconst app = express();\n";
  for (int i = 0; i < 100; ++i) {
    server += "app.get(\"/items" + std::to_string(i) +
              "/:id\", (req, res) => res.json({}));\n";
  }
  dir.write("server.js", server);
  dir.write("package.json",
            "{\"name\": \"kill\", \"dependencies\": {\"express\": \"4\"}}\n");
  auto start = std::chrono::steady_clock::now();
  // This run does two jobs: it gives the time over which the kill points are spread, and it leaves
  // the complete artifact that each later run tries to replace.
  ASSERT_EQ(run_railvane({"generate", "--format", "json"}, dir.path()).code, 0);
  auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const std::string complete = read_text(dir.path() / "railvane.json");
  // Kill points spread over the whole run, the write phase at its end included.
  for (int delay = 0; delay < 16; ++delay) {
    // The delay grows in steps of a thirteenth of the measured time, from 0 to 15/13 of it. If the
    // full run took 26,000 microseconds, the kills come at 0, 2,000 and so on up to 30,000, so the
    // last ones allow for a run slower than the first.
    run_and_kill({"generate", "--format", "json"}, dir.path(),
                 static_cast<int>(full_run * delay / 13));
    // The sources do not change, so a run that finishes before its kill writes the same bytes
    // again. One comparison therefore covers both outcomes: the old artifact kept or the new one
    // moved into place whole.
    EXPECT_EQ(read_text(dir.path() / "railvane.json"), complete)
        << "delay " << delay;
    for (const std::string& name : list_dir(dir.path())) {
      if (name == "railvane.json" || name == "server.js" ||
          name == "package.json")
        continue;
      // A killed run cannot clean up, so a staging file may remain. It has to carry the staging
      // name, which keeps it apart from the artifact.
      EXPECT_THAT(name, StartsWith("railvane.json.tmp-")) << "delay " << delay;
    }
  }
}

}  // namespace
}  // namespace railvane::testing
