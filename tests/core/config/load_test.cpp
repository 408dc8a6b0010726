/*
 * Pins down what a configuration must look like to be accepted and the exact wording of its
 * rejection. Most value rules are tested on in-memory text, which goes through parse_config_text
 * and then validate_config. The file tests go through load_config, which also checks file type,
 * size, encoding and version before the values. Tables that break two rules at once fix which
 * error is reported first, so reordering checks in the loader shows up here. Tests that touch the
 * disk create their own TempDir and share no files.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/config/config.h"
#include "support/temp_dir.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Joins count copies of item with sep between them, so repeated("\"a\"", 2) gives "a", "a" in
// quotes, ready to stand inside a TOML array. A count of 0 gives an empty string.
std::string repeated(const std::string& item, size_t count,
                     const std::string& sep = ", ") {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // Skipping the separator before the first item leaves neither a leading nor a trailing one.
    // With sep empty, as for the multibyte title, the copies simply run together.
    if (i > 0) out += sep;
    out += item;
  }
  return out;
}

// Writes count identical [[dependency]] tables. The newline added after body lets a body end
// without one and still be followed by another table, which the cases that concatenate several
// rules() calls rely on.
std::string rules(size_t count, const std::string& body) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "[[dependency]]\n" + body + "\n";
  return out;
}

// The message leaves out the "invalid configuration: " prefix, which the loop adds before
// comparing.
struct ValidationCase {
  std::string text;
  std::string message;  // empty: passes
};

TEST(ValidateConfig, RulesAndMessages) {
  // Holds a kind and a package but no name, so a case that prepends a faulty name has that name as
  // its only fault.
  const std::string ok_rule = "kind = \"service\"\npackages = [\"p\"]\n";
  const std::string long_title(256, 'x');
  // The character takes two bytes, so this title is 256 characters but 512 bytes long. It is
  // expected to pass, which shows that the title limit counts characters.
  const std::string long_title_multibyte = repeated("\xc3\xa9", 256, "");
  // These two entries sit on either side of the 1024-byte limit: 1024 must pass and 1025 must
  // fail.
  const std::string entry1024(1024, 'a');
  const std::string entry1025(1025, 'a');
  // Several rows fix the order of checks. 1001 empty exclude entries report the count, while 1000
  // report the empty entry, so the count is tested first. Of three rules, the second lacks
  // packages and the third has an empty name, and the second is reported, so rules are checked in
  // file order. Names are measured untrimmed, since 250 letters plus 10 spaces make 260 and fail,
  // yet a name of only whitespace fails too, including the ideographic space U+3000. Framework
  // names ignore case and accept aliases such as "FAST-API", but not "fast_api".
  const ValidationCase cases[] = {
      {"frameworks = []", "frameworks must contain between 1 and 8 entries"},
      {"frameworks = [" + repeated("\"auto\"", 9) + "]",
       "frameworks must contain between 1 and 8 entries"},
      {"frameworks = [" + repeated("\"auto\"", 8, ",") + ", \"django\"]",
       "frameworks must contain between 1 and 8 entries"},
      {"frameworks = [\"Express\", \"NextJS\", \"FAST-API\", \"next\", "
       "\"fastapi\", \"AUTO\"]",
       ""},
      {"frameworks = [\"next.js\"]", "unsupported framework 'next.js'"},
      {"frameworks = [\"express\", \"fast_api\"]",
       "unsupported framework 'fast_api'"},
      {"frameworks = [\"Django\"]\n" + rules(513, "name = \"n\"\n" + ok_rule),
       "dependency cannot contain more than 512 rules"},
      {"openapi = [" + repeated("\"a.yaml\"", 64) + "]", ""},
      {"openapi = [" + repeated("\"a.yaml\"", 65) + "]",
       "openapi cannot contain more than 64 files"},
      {"output.formats = []",
       "output.formats must contain at least one format"},
      {"output.formats = [\"svg\", \"html\", \"svg\"]",
       "output.formats cannot contain duplicates"},
      {"output.formats = [\"json\"]", ""},
      {"output.base = \"\"", "output.base cannot be empty"},
      {"output.base = \"out/map\"", ""},
      {"output.base = \"./out\"", ""},
      {"output.base = \".\"", ""},
      {"output.base = \"../out\"",
       "output.base must be a root-relative path without '..' components"},
      {"output.base = \"a/../b\"",
       "output.base must be a root-relative path without '..' components"},
      {"output.base = \"/out\"",
       "output.base must be a root-relative path without '..' components"},
      {"map.group_by = \"Path-Prefix\"",
       "map.group_by must be 'path-prefix', got 'Path-Prefix'"},
      {"map.max_lines = 0", "map.max_lines must be between 1 and 100"},
      {"map.max_lines = 1", ""},
      {"map.max_lines = 100", ""},
      {"map.max_lines = 101", "map.max_lines must be between 1 and 100"},
      {"map.min_line_stations = 0",
       "map.min_line_stations must be between 1 and 100000"},
      {"map.min_line_stations = 100000", ""},
      {"map.min_line_stations = 100001",
       "map.min_line_stations must be between 1 and 100000"},
      {"map.title = \"\"", ""},
      {"map.title = \"" + long_title + "\"", ""},
      {"map.title = \"" + long_title_multibyte + "\"", ""},
      {"map.title = \"" + long_title + "x\"",
       "map.title cannot exceed 256 characters"},
      {"scan.exclude = [" + repeated("\"\"", 1000) + "]",
       "scan.exclude entries must contain between 1 and 1024 bytes; invalid "
       "entry: \"\""},
      {"scan.exclude = [" + repeated("\"\"", 1001) + "]",
       "scan.exclude cannot contain more than 1000 entries"},
      {"scan.exclude = [" + repeated("\"a\"", 1000) + "]", ""},
      {"scan.exclude = [\"" + entry1024 + "\"]", ""},
      {"scan.exclude = [\"" + entry1025 + "\"]",
       "scan.exclude entries must contain between 1 and 1024 bytes; invalid "
       "entry: \"" +
           entry1025 + "\""},
      {"map.include_routes = [\"a\", \"\"]",
       "map.include_routes entries must contain between 1 and 1024 bytes; "
       "invalid entry: \"\""},
      {"map.exclude_routes = [\"\"]",
       "map.exclude_routes entries must contain between 1 and 1024 bytes; "
       "invalid entry: \"\""},
      {rules(1, "name = \"   \"\n" + ok_rule),
       "dependency.name must contain between 1 and 256 characters"},
      {rules(1, "name = \"" + std::string(250, 'n') + std::string(10, ' ') +
                    "\"\n" + ok_rule),
       "dependency.name must contain between 1 and 256 characters"},
      {rules(1, "name = \"\\u3000\\t\"\n" + ok_rule),
       "dependency.name must contain between 1 and 256 characters"},
      {rules(1, "name = \" Billing \"\nkind = \"external\""),
       "dependency ' Billing ' needs path_globs or packages"},
      {rules(1, "name = \"ok\"\n" + ok_rule) +
           rules(1, "name = \"second\"\nkind = \"service\"\n") +
           rules(1, "name = \"\"\nkind = \"service\""),
       "dependency 'second' needs path_globs or packages"},
      {rules(1, "name = \"r\"\nkind = \"service\"\npath_globs = [\"\"]"),
       "dependency.path_globs entries must contain between 1 and 1024 bytes; "
       "invalid entry: \"\""},
  };
  for (const auto& c : cases) {
    auto config = parse_config_text(c.text);
    // Values that break a rule must still parse, or the case would not reach validate_config. The
    // text is cut to 200 bytes because some cases, such as the one with 513 rules, run to many
    // kilobytes.
    ASSERT_TRUE(config) << c.text.substr(0, 200) << ": "
                        << config.error().text();
    auto status = validate_config(*config);
    if (c.message.empty()) {
      EXPECT_TRUE(status) << c.text.substr(0, 200) << ": "
                          << status.error().message();
    } else {
      // ASSERT rather than EXPECT, because the next lines read status.error(), which exists only
      // on failure. It also ends the whole test, so later cases do not run.
      ASSERT_FALSE(status) << c.text.substr(0, 200);
      EXPECT_EQ(status.error().kind, ConfigError::Kind::Invalid);
      EXPECT_EQ(status.error().message(), "invalid configuration: " + c.message)
          << c.text.substr(0, 200);
    }
  }
}

TEST(ValidateConfig, OversizedEntryIsShownWholeInQuotedForm) {
  // Two bytes plus 1023 make 1025, one over the limit. Calling check_config_list directly avoids
  // having to escape the newline in TOML. The message must show that newline as a backslash and an
  // n, and must not shorten the entry.
  std::vector<std::string> entries = {"a\n" + std::string(1023, 'b')};
  auto status = check_config_list("dependency.packages", entries);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "invalid configuration: dependency.packages entries must contain "
            "between 1 and 1024 "
            "bytes; invalid entry: \"a\\n" +
                std::string(1023, 'b') + "\"");
}

TEST(HasDisallowedPathComponent, Components) {
  // The check looks at the text alone: ".." in any position or a leading "/" is disallowed, while
  // "." is not. Backslashes and "C:" count as ordinary name characters. The empty path gives
  // false, so the rule against an empty output.base has to be a check of its own.
  const std::pair<const char*, bool> cases[] = {
      {"", false},      {"out", false},   {"./out/map", false}, {".", false},
      {"a/b.c", false}, {"..", true},     {"a/../b", true},     {"/out", true},
      {"out/..", true}, {"\\out", false}, {"C:out", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(has_disallowed_path_component(path), expected) << path;
  }
}

TEST(LoadConfig, ReadsAndValidatesAFile) {
  TempDir dir;
  auto file = dir.write("c.toml", "[output]\nbase = \"docs/api\"\n");
  auto config = load_config(file);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->output.base, "docs/api");

  // An empty file is a valid configuration equal to the defaults, so no key is mandatory, not even
  // version.
  auto empty = load_config(dir.write("empty.toml", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, default_config());
}

TEST(LoadConfig, RegularFileOnlyChecksWhatItOpened) {
  TempDir dir;
  auto file = dir.write("c.toml", "version = 1\n");
  // Shows that this mode accepts the file itself, so the refusal of the link to it further down
  // can only come from the link.
  EXPECT_TRUE(load_config(file, ConfigOpen::RegularFileOnly));
  // A FIFO without a writer is refused at once instead of blocking the open.
  const fs::path fifo = dir.path() / "fifo.toml";
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = load_config(fifo, ConfigOpen::RegularFileOnly);
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().kind, ConfigError::Kind::NotRegularFile);
  // A link is not followed, even to a regular file.
  const fs::path link = dir.path() / "link.toml";
  // The default mode does follow such a link, as the end of the FileErrors test shows.
  fs::create_symlink(file, link);
  auto from_link = load_config(link, ConfigOpen::RegularFileOnly);
  ASSERT_FALSE(from_link);
  EXPECT_EQ(from_link.error().kind, ConfigError::Kind::NotRegularFile);
}

TEST(LoadConfig, SizeBudget) {
  TempDir dir;
  // A comment pads the file to exactly the budget.
  std::string text = "version = 1\n#";
  // The text so far is 13 bytes and the closing newline takes one more, so 1048576 - 13 - 1 =
  // 1048562 filler bytes bring the file to exactly 1 MiB.
  text += std::string(1048576 - text.size() - 1, 'x') + "\n";
  ASSERT_EQ(text.size(), 1048576u);
  auto at_limit = load_config(dir.write("limit.toml", text));
  ASSERT_TRUE(at_limit) << at_limit.error().message();

  // One byte past the budget, and that byte is not valid UTF-8. Expecting TooLarge rather than
  // Read fixes that the size is judged before the encoding.
  fs::path over = dir.write("over.toml", text + "\xff");
  auto too_large = load_config(over);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().kind, ConfigError::Kind::TooLarge);
  EXPECT_EQ(too_large.error().message(),
            "configuration exceeds the 1 MiB input budget: " + over.string());
}

TEST(LoadConfig, FileErrors) {
  TempDir dir;
  fs::path missing = dir.path() / "missing.toml";
  auto read = load_config(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ConfigError::Kind::Read);
  EXPECT_EQ(read.error().message(), "failed to read configuration at " +
                                        missing.string() +
                                        ": No such file or directory");

  // Refused even in the default mode, with a kind of its own rather than as a read error.
  auto directory = load_config(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, ConfigError::Kind::NotRegularFile);
  EXPECT_EQ(directory.error().message(),
            "configuration must be a regular file: " + dir.path().string());

  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte. The failure counts as
  // Read, not Parse, so the encoding is checked before the TOML is looked at.
  fs::path bad = dir.write("bad.toml", "title = \"\xc3\x28\"\n");
  auto utf8 = load_config(bad);
  ASSERT_FALSE(utf8);
  EXPECT_EQ(utf8.error().kind, ConfigError::Kind::Read);
  EXPECT_EQ(utf8.error().message(), "failed to read configuration at " +
                                        bad.string() +
                                        ": stream did not contain valid UTF-8");

  // A link to a regular file is read through the link.
  fs::path target = dir.write("target.toml", "map.max_lines = 3\n");
  fs::create_symlink(target, dir.path() / "link.toml");
  auto linked = load_config(dir.path() / "link.toml");
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->map.max_lines, 3u);
}

TEST(LoadConfig, ErrorOrderParseThenVersionThenValidation) {
  TempDir dir;
  struct Case {
    const char* text;
    ConfigError::Kind kind;
    const char* message_start;
  };
  // The first two rows combine a wrong version with a second fault. An unknown key wins over the
  // version, and the version wins over an empty frameworks list. Values that do not fit the field,
  // such as -1 or 18446744073709551615 (2^64 - 1), fail in parsing instead of reaching the version
  // or range check. A rule without kind is a parse error too, whereas one without packages is left
  // to validation.
  const Case cases[] = {
      {"version = 2\nunknown = 1\n", ConfigError::Kind::Parse,
       "failed to parse configuration at "},
      {"version = 2\nframeworks = []\n", ConfigError::Kind::UnsupportedVersion,
       "unsupported configuration version 2; expected version 1"},
      {"version = 0\n", ConfigError::Kind::UnsupportedVersion,
       "unsupported configuration version 0; expected version 1"},
      {"version = -1\n", ConfigError::Kind::Parse,
       "failed to parse configuration at "},
      {"map.max_lines = 18446744073709551615\n", ConfigError::Kind::Parse,
       "failed to parse configuration at "},
      {"[[dependency]]\nname = \"x\"\n", ConfigError::Kind::Parse,
       "failed to parse configuration at "},
      {"frameworks = []\n", ConfigError::Kind::Invalid,
       "invalid configuration: frameworks must contain between 1 and 8 "
       "entries"},
  };
  for (const auto& c : cases) {
    // The cases reuse one file name, so this relies on dir.write replacing the previous text.
    auto config = load_config(dir.write("c.toml", c.text));
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error().kind, c.kind) << c.text;
    // rfind with position 0 can match only at the start, which makes this a prefix test. Parse
    // messages go on with the path and the parser's detail.
    EXPECT_EQ(config.error().message().rfind(c.message_start, 0), 0u)
        << c.text << ": " << config.error().message();
  }
}

TEST(LoadConfig, ParseMessageCarriesPathAndPlace) {
  TempDir dir;
  // The unknown key stands at the start of the second line, which is the place the message must
  // name.
  fs::path file = dir.write("c.toml", "[scan]\ninclude = []\n");
  auto config = load_config(file);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(),
            "failed to parse configuration at " + file.string() +
                ": TOML parse error at line 2, column 1: unknown field "
                "`include`, expected `exclude`");
}

TEST(LoadConfig, PathWithInvalidUtf8IsShownWithReplacement) {
  ConfigError error;
  error.kind = ConfigError::Kind::NotRegularFile;
  // The error is filled in by hand, so no file with such a name has to exist. The byte 0xFF cannot
  // occur in UTF-8 and must come out as U+FFFD, the bytes EF BF BD.
  error.path = fs::path("dir/\xff.toml");
  EXPECT_EQ(error.message(),
            "configuration must be a regular file: dir/\xef\xbf\xbd.toml");
}

}  // namespace
}  // namespace railvane
