// In-process tests of the pieces of a run that the end-to-end tests cannot
// reach directly.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cli/artifacts.h"
#include "cli/cli.h"
#include "cli/cli_error.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "core/json.h"
#include "harness.h"
#include "renderer/map_fixtures.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kFffd = "\xef\xbf\xbd";

TEST(SanitizeTerminalText, ReplacesControlCharactersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\tb", "a\tb"},
      {"a\nb\rc", "a" + kFffd + "b" + kFffd + "c"},
      {std::string("\0", 1), kFffd},
      {"\x1b[2J", kFffd + "[2J"},
      {"\x7f", kFffd},
      {"\xc2\x85 \xc2\x9b \xc2\x9f",
       kFffd + " " + kFffd + " " + kFffd},  // C1 controls
      {"\xc2\xa0\xc3\xa9\xe6\x97\xa5\xf0\x9f\x9a\x86",
       "\xc2\xa0\xc3\xa9\xe6\x97\xa5\xf0\x9f\x9a\x86"},
      {"a\xff"
       "b",
       "a" + kFffd + "b"},  // invalid UTF-8 is tolerated
      {"\xe6\x97", kFffd},  // a cut character never leaks as bytes
      // Bidirectional controls: U+202A..U+202E and U+2066..U+2069, U+200E,
      // U+200F, U+061C.
      {"a\xe2\x80\xae"
       "b\xe2\x81\xa6"
       "c",
       "a" + kFffd + "b" + kFffd + "c"},
      {"\xe2\x80\xaa\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
       kFffd + kFffd + kFffd + kFffd + kFffd},
      // Separators and other format characters: U+2028, U+2029, U+200B,
      // U+FEFF, U+00AD, U+206A.
      {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\x8b\xef\xbb\xbf\xc2\xad\xe2\x81\xaa",
       kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
      // Spaces and unassigned code points are shown: U+202F, U+2065.
      {"\xe2\x80\xaf\xe2\x81\xa5", "\xe2\x80\xaf\xe2\x81\xa5"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(sanitize_terminal_text(input), expected) << input;
  }
}

TEST(DiagnosticLine, Format) {
  Diagnostic with_source{"express-context-budget", Severity::Warning,
                         "too\nmany", SourceLocation{"src/a\x1b.ts", 12, 7}};
  EXPECT_EQ(diagnostic_line(with_source),
            "warning [express-context-budget] too" + kFffd + "many (src/a" +
                kFffd + ".ts:12)");
  Diagnostic bare{"no-routes", Severity::Info, "nothing", std::nullopt};
  EXPECT_EQ(diagnostic_line(bare), "info [no-routes] nothing");
  Diagnostic error{"x", Severity::Error, "m", std::nullopt};
  EXPECT_EQ(diagnostic_line(error), "error [x] m");
}

// Thousands of lines go out in batches: the same text, in order, with
// every line whole.
TEST(PrintDiagnostics, ManyLinesInOrder) {
  std::vector<Diagnostic> diagnostics;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    diagnostics.push_back(
        Diagnostic{"code-" + std::to_string(i), Severity::Warning,
                   std::string(static_cast<size_t>(i % 97), 'm'),
                   SourceLocation{"src/f" + std::to_string(i) + ".ts", 1, 1}});
    expected += diagnostic_line(diagnostics.back()) + "\n";
  }
  ASSERT_GT(expected.size(), 200000u);
  ::testing::internal::CaptureStderr();
  const bool printed = print_diagnostics(diagnostics).has_value();
  const std::string got = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed);
  EXPECT_EQ(got, expected);
}

TEST(ParseConfigFrameworks, SkipsUnknownKeepsOrderAndRepeats) {
  EXPECT_EQ(parse_config_frameworks({"NextJS", "django", "express", "next"}),
            (std::vector<Framework>{Framework::Next, Framework::Express,
                                    Framework::Next}));
  EXPECT_TRUE(parse_config_frameworks({"vue"}).empty());
}

TEST(CliErrorMessages, FixedTexts) {
  EXPECT_EQ(CliError(CliError::EmptyOutputBasename{}).message(),
            "output basename cannot be empty");
  EXPECT_EQ(CliError(CliError::SerializeJson{"boom"}).message(),
            "failed to serialize JSON artifact: boom");
  EXPECT_EQ(
      CliError(CliError::CreateOutputDirectory{"/a/\xff", "Permission denied"})
          .message(),
      "failed to create output directory /a/" + kFffd + ": Permission denied");
  EXPECT_EQ(
      CliError(CliError::WriteArtifact{"/a/m.svg.tmp-1-0",
                                       "No space left on device"})
          .message(),
      "failed to write artifact /a/m.svg.tmp-1-0: No space left on device");
  EXPECT_EQ(CliError(CliError::ReplaceArtifact{"/a/m.svg", "Is a directory"})
                .message(),
            "failed to replace artifact /a/m.svg: Is a directory");
}

TEST(ResolveOutputBase, Cases) {
  TempDir dir;
  fs::create_directories(dir.path() / "docs");
  fs::create_directory_symlink(dir.path() / "docs", dir.path() / "link");
  dir.write("file", "x");
  const fs::path& root = dir.path();
  struct Case {
    std::string base;
    bool from_command_line;
    bool ok;
  };
  const Case cases[] = {
      {"railvane", false, true},
      {"docs/map", false, true},
      {"./docs/map", false, true},
      {"new/deeper/map", false, true},  // missing directories end the walk
      {"link/map", false, false},
      {"docs/../link/map", false, false},
      {"../map", false, false},
      {"/tmp/map", false, false},
      {"file/map", false,
       true},  // a plain file as the last directory passes here
      {"file/x/map", false, false},  // but below it the lookup fails
      {std::string("x\0y/map", 7), false,
       false},  // the system would cut at the NUL
      {"link/map", true, true},
      {"../map", true, true},
      {"/tmp/map", true, true},
  };
  for (const auto& c : cases) {
    auto base = resolve_output_base(root, c.base, c.from_command_line);
    EXPECT_EQ(base.has_value(), c.ok) << c.base;
    if (base) {
      EXPECT_EQ(*base, root / c.base) << c.base;
    }
    if (!base) {
      EXPECT_EQ(base.error().message(),
                "configured output path traverses a symbolic link or leaves "
                "the analysis root: " +
                    (root / c.base).string());
    }
  }
}

TEST(RenderArtifacts, OnePerFormatSortedWithPlainConcatenation) {
  ApiMap map;
  map.project.name = "p";
  map.project.root = ".";
  RenderOptions options;
  auto artifacts = render_artifacts(
      map, {OutputFormat::Json, OutputFormat::Json}, options, "/r/map.old");
  ASSERT_TRUE(artifacts);
  ASSERT_EQ(artifacts->size(), 1u);
  EXPECT_EQ((*artifacts)[0].path, fs::path("/r/map.old.json"));
  EXPECT_EQ(artifact_text((*artifacts)[0]).back(), '\n');
}

// Rendered together (in any order, repeats included), every format is
// exactly what its renderer gives alone, plus the final line feed.
TEST(RenderArtifacts, TogetherEqualsEachAlone) {
  ApiMap map = testing::users_map();
  map.endpoints[0].path = "/users/</script>\xE2\x80\xA8";
  RenderOptions options;
  auto artifacts = render_artifacts(map,
                                    {OutputFormat::Svg, OutputFormat::Html,
                                     OutputFormat::Json, OutputFormat::Svg},
                                    options, "/r/map");
  ASSERT_TRUE(artifacts);
  ASSERT_EQ(artifacts->size(), 3u);
  std::string json;
  ASSERT_TRUE(write_map_json_pretty(map, json));
  const std::string expected[] = {*render_html(map, options) + "\n",
                                  json + "\n",
                                  *render_svg(map, options) + "\n"};
  const char* paths[] = {"/r/map.html", "/r/map.json", "/r/map.svg"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*artifacts)[i].path, fs::path(paths[i]));
    EXPECT_EQ(artifact_text((*artifacts)[i]), expected[i]) << paths[i];
  }
}

// A format that cannot be rendered fails the whole set with its error, even
// when the others render.
TEST(RenderArtifacts, OneFailingFormatFailsTheSet) {
  ApiMap map;
  map.project.name = "p";
  map.endpoints.resize(kMaxRenderedEndpoints + 1);
  for (const auto& formats : std::vector<std::vector<OutputFormat>>{
           {OutputFormat::Json, OutputFormat::Svg},
           {OutputFormat::Html, OutputFormat::Json}}) {
    auto artifacts = render_artifacts(map, formats, RenderOptions{}, "/r/m");
    ASSERT_FALSE(artifacts);
    ASSERT_TRUE(artifacts.error().is<CliError::Render>());
    EXPECT_EQ(std::get<CliError::Render>(artifacts.error().value).error.kind,
              RenderError::Kind::MapDimensions);
  }
}

// A staging file as a live run holds it, from this or another PID
// namespace: created, then locked for as long as the run goes on.
class HeldStagingFiles {
 public:
  void hold(const fs::path& path, const std::string& content = "x") {
    std::ofstream(path) << content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    fds_.push_back(fd);
  }
  ~HeldStagingFiles() {
    for (int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
};

TEST(WriteArtifacts, SkipsHeldStagingNamesAndLeavesThem) {
  TempDir dir;
  long pid = static_cast<long>(::getpid());
  std::vector<Artifact> artifacts = {{dir.path() / "sub/m.json", "{}\n"}};
  fs::create_directories(dir.path() / "sub");
  HeldStagingFiles held;
  held.hold(dir.path() / "sub" / staging_file_name("m.json", pid, 0));
  ASSERT_TRUE(write_artifacts(artifacts));
  EXPECT_EQ(testing::read_text(dir.path() / "sub/m.json"), "{}\n");
  EXPECT_EQ(testing::list_dir(dir.path() / "sub"),
            (std::vector<std::string>{
                "m.json", "m.json.tmp-" + std::to_string(pid) + "-0"}));

  for (int attempt = 1; attempt < 32; ++attempt) {
    held.hold(dir.path() / "sub" / staging_file_name("m.json", pid, attempt));
  }
  auto full = write_artifacts(artifacts);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(),
            "failed to write artifact " + (dir.path() / "sub/m.json").string() +
                ": could not reserve an exclusive staging file");
}

// Whether a staging file is alive is told by the lock its run holds on
// it, never by its process id: a run in another PID namespace may carry
// any number, ours included, or one that is free here. Staging files of the
// base that nobody holds are gone after a finished run, whatever their
// format and whatever formats this run writes; held ones stay.
TEST(WriteArtifacts, RemovesOnlyAbandonedStagingFilesOfTheBase) {
  TempDir dir;
  const long pid = static_cast<long>(::getpid());
  HeldStagingFiles held;
  const std::vector<std::string> live = {
      staging_file_name("m.json", 999999999, 0),  // no such process here
      staging_file_name("m.svg", pid, 3),         // our own number
      staging_file_name("m.html", 1, 0),
  };
  for (const std::string& name : live) held.hold(dir.path() / name);
  const std::vector<std::string> abandoned = {
      staging_file_name("m.json", 1, 0),          // a live process here
      staging_file_name("m.json", 999999998, 7),  // none
      staging_file_name("m.svg", pid, 4),
      staging_file_name("m.html", 2, 31),
  };
  for (const std::string& name : abandoned) dir.write(name, "dead");
  // Not staging files of the base, or not plain files: never touched.
  dir.write(staging_file_name("other.json", 1, 0), "x");
  dir.write("m.json.tmp-1-x", "x");
  fs::create_directory(dir.path() / staging_file_name("m.svg", 1, 0));

  std::vector<Artifact> artifacts = {{dir.path() / "m.html", "page\n"}};
  ASSERT_TRUE(write_artifacts(artifacts));
  std::vector<std::string> expected = live;
  expected.insert(expected.end(),
                  {"m.html", "m.json.tmp-1-x", "other.json.tmp-1-0",
                   staging_file_name("m.svg", 1, 0)});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::list_dir(dir.path()), expected);
  for (const std::string& name : live)
    EXPECT_EQ(testing::read_text(dir.path() / name), "x");
}

// Artifacts are staged together: when some cannot be, the first of them in
// artifact order is reported, every target keeps its old content and only
// the staging files that were already there remain.
TEST(WriteArtifacts, FailedStagingLeavesEveryTargetAndNoNewStagingFile) {
  TempDir dir;
  const long pid = static_cast<long>(::getpid());
  std::vector<Artifact> artifacts = {{dir.path() / "m.html", "new\n"},
                                     {dir.path() / "m.json", "new\n"},
                                     {dir.path() / "m.svg", "new\n"}};
  std::vector<std::string> before;
  for (const char* name : {"m.html", "m.json", "m.svg"}) {
    dir.write(name, "old\n");
    before.push_back(name);
  }
  HeldStagingFiles held;
  for (const char* name : {"m.json", "m.svg"}) {
    for (int attempt = 0; attempt < 32; ++attempt) {
      const std::string taken = staging_file_name(name, pid, attempt);
      held.hold(dir.path() / taken);
      before.push_back(taken);
    }
  }
  std::sort(before.begin(), before.end());
  auto result = write_artifacts(artifacts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "failed to write artifact " + (dir.path() / "m.json").string() +
                ": could not reserve an exclusive staging file");
  EXPECT_EQ(testing::list_dir(dir.path()), before);
  for (const Artifact& artifact : artifacts)
    EXPECT_EQ(testing::read_text(artifact.path), "old\n");
}

// Memory that runs out while one artifact is staged ends the run with the
// one line of an out-of-memory failure: no staging file of the base is
// left (neither those staged beside it nor one a dead run left) and every
// target keeps its old content.
TEST(WriteArtifacts, OutOfMemoryWhileStagingLeavesNoStagingFile) {
  TempDir dir;
  dir.write("package.json", "{\"dependencies\": {\"express\": \"4\"}}\n");
  dir.write("server.js",
            "const express = require('express');\nconst app = express();\n"
            "app.get('/a', (req, res) => res.json({}));\n");
  fs::create_directories(dir.path() / "out");
  const std::vector<std::string> targets = {"m.html", "m.json", "m.svg"};
  for (const std::string& name : targets) dir.write("out/" + name, "old\n");
  dir.write("out/" + staging_file_name("m.svg", 999999999, 0), "<");
  set_staging_hook([](const Artifact& artifact) {
    if (artifact.path.extension() == ".json") throw std::bad_alloc();
  });
  std::vector<std::string> args = {"railvane",
                                   "generate",
                                   dir.path().string(),
                                   "--out",
                                   (dir.path() / "out" / "m").string(),
                                   "--format",
                                   "svg",
                                   "--format",
                                   "json",
                                   "--format",
                                   "html"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = run_cli(static_cast<int>(args.size()), argv.data());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  set_staging_hook(nullptr);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "railvane: out of memory\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(testing::list_dir(dir.path() / "out"), targets);
  for (const std::string& name : targets)
    EXPECT_EQ(testing::read_text(dir.path() / "out" / name), "old\n");
}

TEST(WriteArtifacts, CreatesMissingDirectoriesAndFailsOnAFileInTheWay) {
  TempDir dir;
  std::vector<Artifact> nested = {{dir.path() / "a/b/m.json", "1\n"}};
  ASSERT_TRUE(write_artifacts(nested));
  EXPECT_EQ(testing::read_text(dir.path() / "a/b/m.json"), "1\n");

  dir.write("plain", "x");
  std::vector<Artifact> blocked = {{dir.path() / "plain/m.json", "1\n"}};
  auto result = write_artifacts(blocked);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(),
              ::testing::StartsWith("failed to create output directory " +
                                    (dir.path() / "plain").string() + ": "));
}

TEST(WriteArtifacts, PathWithNulIsRefusedNotCut) {
  TempDir dir;
  const std::string name("a\0b.json", 8);
  std::vector<Artifact> artifacts = {{dir.path() / name, "1\n"}};
  auto result = write_artifacts(artifacts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "failed to write artifact " + (dir.path() / name).string() +
                ".tmp-" + std::to_string(::getpid()) + "-0: Invalid argument");
  std::vector<Artifact> in_directory = {
      {dir.path() / std::string("d\0e/m.json", 10), "1\n"}};
  auto directory = write_artifacts(in_directory);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(),
            "failed to create output directory " +
                (dir.path() / std::string("d\0e", 3)).string() +
                ": Invalid argument");
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{});

  // Cut at the NUL, the path would name this file with the same content.
  dir.write("a", "1\n");
  EXPECT_TRUE(is_artifact_stale(Artifact{dir.path() / name, "1\n"}));
}

TEST(IsArtifactStale, Cases) {
  TempDir dir;
  Artifact artifact{dir.path() / "m.json", "abc\n"};
  EXPECT_TRUE(is_artifact_stale(artifact));  // missing
  dir.write("m.json", "abc\n");
  EXPECT_FALSE(is_artifact_stale(artifact));
  dir.write("m.json", "abd\n");
  EXPECT_TRUE(is_artifact_stale(artifact));
  dir.write("m.json", "abc\n\n");
  EXPECT_TRUE(is_artifact_stale(artifact));
  Artifact empty_content{dir.path() / "e", "\n"};
  dir.write("e", "");
  EXPECT_TRUE(is_artifact_stale(empty_content));
}

// The users map with `copies` more copies of its first endpoint, each at a
// path of its own: a large document.
ApiMap users_map_with_copies(int copies) {
  ApiMap map = testing::users_map();
  const Endpoint first = map.endpoints[0];
  for (int i = 0; i < copies; ++i) {
    Endpoint e = first;
    e.id += std::to_string(i);
    e.path += "/" + std::to_string(i);
    map.endpoints.push_back(std::move(e));
  }
  return map;
}

// The JSON artifact is streamed from the map in chunks, to the staging file
// and into the comparison: it must act exactly as the text it stands for.
TEST(JsonArtifact, StreamsAsItsText) {
  TempDir dir;
  const ApiMap map = users_map_with_copies(300);  // many chunks
  auto artifacts = render_artifacts(map, {OutputFormat::Json}, RenderOptions{},
                                    dir.path() / "m");
  ASSERT_TRUE(artifacts);
  const Artifact& json = (*artifacts)[0];
  std::string text;
  ASSERT_TRUE(write_map_json_pretty(map, text));
  text += '\n';
  ASSERT_GT(text.size(), 40000u);
  EXPECT_EQ(artifact_text(json), text);

  EXPECT_TRUE(is_artifact_stale(json));  // missing
  ASSERT_TRUE(write_artifacts(*artifacts));
  EXPECT_EQ(testing::read_text(dir.path() / "m.json"), text);
  EXPECT_FALSE(is_artifact_stale(json));

  auto flipped = [&](size_t at) {
    std::string t = text;
    t[at] = t[at] == 'x' ? 'y' : 'x';
    return t;
  };
  const std::string stale[] = {
      flipped(0),
      flipped(16383),
      flipped(16384),
      flipped(text.size() - 2),
      flipped(text.size() - 1),
      text.substr(0, text.size() - 1),
      text + "\n",
      "",
  };
  for (size_t i = 0; i < std::size(stale); ++i) {
    dir.write("m.json", stale[i]);
    EXPECT_TRUE(is_artifact_stale(json)) << i;
  }
  dir.write("m.json", text);
  EXPECT_FALSE(is_artifact_stale(json));
}

// Limits the size of the files this process writes while it lives; a write
// past the limit fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

// A write of the streamed document that fails at its start, in its middle
// or at its last byte fails the set with that error: the old artifact stays
// and no staging file is left.
TEST(JsonArtifact, FailedWriteLeavesTheOldArtifact) {
  TempDir dir;
  const ApiMap map = users_map_with_copies(3000);  // many blocks
  const std::vector<Artifact> artifacts = {
      Artifact{dir.path() / "m.json", std::string(), &map}};
  const std::string text = artifact_text(artifacts[0]);
  ASSERT_GT(text.size(), 400000u);
  const std::string staging =
      (dir.path() / staging_file_name("m.json", ::getpid(), 0)).string();
  for (size_t limit : {size_t{0}, size_t{100000}, text.size() - 1}) {
    dir.write("m.json", "old\n");
    Status<CliError> written = Ok{};
    {
      FileSizeLimit small(limit);
      written = write_artifacts(artifacts);
    }
    ASSERT_FALSE(written) << limit;
    EXPECT_EQ(written.error().message(),
              "failed to write artifact " + staging + ": File too large");
    EXPECT_EQ(testing::read_text(dir.path() / "m.json"), "old\n");
    EXPECT_EQ(testing::list_dir(dir.path()),
              std::vector<std::string>{"m.json"});
  }
  ASSERT_TRUE(write_artifacts(artifacts));
  EXPECT_EQ(testing::read_text(dir.path() / "m.json"), text);
}

}  // namespace
}  // namespace railvane
