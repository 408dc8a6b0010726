/*
 * Checks how TOML configuration text becomes a RailvaneConfig, and how failures on the way are
 * worded and located. Most tests pass literal text to parse_config_text and then read either the
 * decoded value or the error, whose message, line, column and text() are checked separately. The
 * expected wording is compared exactly in most cases, so rewording a message or reordering a field
 * list in the decoder means updating the tables here. The last test covers quote_config_entry,
 * which turns a raw string into its quoted and escaped display form.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/config.h"

namespace railvane {
namespace {

// The text with only a version must equal default_config() exactly, which also pins the default
// version to 1.
TEST(DecodeConfig, EmptyAndVersionOnlyDocumentsAreTheDefaults) {
  for (const char* text : {"", "version = 1\n", "# comment only\n"}) {
    auto config = parse_config_text(text);
    // ASSERT leaves the test here on failure, so the dereference on the next line is not reached
    // without a value.
    ASSERT_TRUE(config) << text << ": " << config.error().text();
    EXPECT_EQ(*config, default_config()) << text;
  }
}

TEST(DecodeConfig, FullDocument) {
  auto config = parse_config_text(R"(
version = 1
frameworks = ["NextJS", "invented"]
openapi = ["api/openapi.yaml"]

[output]
base = "docs/map"
formats = ["json", "svg", "svg"]
theme = "midnight"

[scan]
exclude = ["**/legacy/**"]

[map]
title = ""
group_by = "path-prefix"
max_lines = 0
min_line_stations = 3
include_routes = ["/api/**"]
exclude_routes = ["/internal/**"]

[[dependency]]
name = "Billing"
kind = "external"
packages = ["stripe"]
pin = true

[[dependency]]
name = "Cache"
kind = { datastore = {} }
path_globs = ["src/cache/**"]
)");
  ASSERT_TRUE(config) << config.error().text();
  // Framework names are kept as written: the case of NextJS survives, and a name like "invented"
  // is not rejected at this stage.
  EXPECT_EQ(config->frameworks,
            (std::vector<std::string>{"NextJS", "invented"}));
  EXPECT_EQ(config->openapi, std::vector<std::string>{"api/openapi.yaml"});
  EXPECT_EQ(config->output.base, "docs/map");
  // Order and repeats survive decoding, so svg listed twice yields two entries. Code that consumes
  // the formats has to cope with duplicates.
  EXPECT_EQ(config->output.formats,
            (std::vector<OutputFormat>{OutputFormat::Json, OutputFormat::Svg,
                                       OutputFormat::Svg}));
  EXPECT_EQ(config->output.theme, Theme::Midnight);
  EXPECT_EQ(config->scan.exclude, std::vector<std::string>{"**/legacy/**"});
  // A title that is present but empty differs from an absent one: the optional holds "" instead of
  // being unset.
  ASSERT_TRUE(config->map.title.has_value());
  EXPECT_EQ(*config->map.title, "");
  // Zero is accepted as a value of its own and is not replaced by the default.
  EXPECT_EQ(config->map.max_lines, 0u);
  EXPECT_EQ(config->map.min_line_stations, 3u);
  EXPECT_EQ(config->map.include_routes, std::vector<std::string>{"/api/**"});
  EXPECT_EQ(config->map.exclude_routes,
            std::vector<std::string>{"/internal/**"});
  ASSERT_EQ(config->dependency.size(), 2u);
  // The initializer follows the member order name, kind, path_globs, packages, pin. Positional
  // arrays in the TOML text use the same order, so moving a member affects both.
  EXPECT_EQ(config->dependency[0],
            (DependencyRule{
                "Billing", DependencyKind::External, {}, {"stripe"}, true}));
  // An enum value may also be written as a table with one key, so { datastore = {} } means the
  // same as "datastore". The omitted packages and pin fall back to empty and false.
  EXPECT_EQ(
      config->dependency[1],
      (DependencyRule{
          "Cache", DependencyKind::Datastore, {"src/cache/**"}, {}, false}));
}

TEST(DecodeConfig, AbsentKeysTakeTheirDefaultsKeyByKey) {
  auto config =
      parse_config_text("output = { base = \"x\" }\nmap.max_lines = 5\n");
  ASSERT_TRUE(config) << config.error().text();
  // Starting from the defaults and changing two fields shows that a partly filled table leaves its
  // sibling keys at their defaults.
  RailvaneConfig expected = default_config();
  expected.output.base = "x";
  expected.map.max_lines = 5;
  EXPECT_EQ(*config, expected);
}

TEST(DecodeConfig, PositionalForms) {
  // A struct may be given as an array whose elements fill its fields in order. A short array
  // leaves the remaining fields at their defaults, which is why scan = [] is valid, while elements
  // past the last field are dropped, as the sixth one of the second dependency is.
  auto config = parse_config_text(
      "output = [\"out/x\"]\n"
      "map = [\"T\", \"path-prefix\", 7]\n"
      "scan = []\n"
      "dependency = [[\"Redis\", \"datastore\", [], [\"ioredis\"]],\n"
      "              [\"A\", \"service\", [\"a/**\"], [], true, \"ignored "
      "sixth\"]]\n");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->output.base, "out/x");
  EXPECT_EQ(config->output.formats, default_output_config().formats);
  EXPECT_EQ(config->map.title, std::optional<std::string>("T"));
  EXPECT_EQ(config->map.max_lines, 7u);
  // The map array has three elements, for title, group_by and max_lines, so this field is not
  // reached and keeps its default of 2.
  EXPECT_EQ(config->map.min_line_stations, 2u);
  ASSERT_EQ(config->dependency.size(), 2u);
  EXPECT_EQ(config->dependency[0],
            (DependencyRule{
                "Redis", DependencyKind::Datastore, {}, {"ioredis"}, false}));
  EXPECT_EQ(config->dependency[1],
            (DependencyRule{"A", DependencyKind::Service, {"a/**"}, {}, true}));
}

TEST(DecodeConfig, LargestIntegersDecode) {
  // The first number is the unsigned 32-bit maximum. The second is the signed 64-bit maximum, 2^63
  // - 1: max_lines is unsigned, but TOML integers are signed, so the upper half of its range
  // cannot be written.
  auto config = parse_config_text(
      "version = 4294967295\nmap.max_lines = 9223372036854775807\n");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->version, 4294967295u);
  EXPECT_EQ(config->map.max_lines, 9223372036854775807u);
}

// Pairs a document with the bare error message, without the position prefix that text() adds.
struct DecodeFailure {
  const char* text;
  const char* message;
};

TEST(DecodeConfig, FailureMessages) {
  // Several rows fix which error wins when more than one applies. With zeta and alpha both
  // unknown, alpha is reported because it sorts first. A dependency with neither name nor kind
  // reports name, and a misspelled nam is reported as unknown before the missing name is noticed.
  // The wording also separates a wrong type, such as 12.0 for an integer, from a right type out of
  // range, such as -1, which is an invalid value.
  const DecodeFailure cases[] = {
      {"Version = 1",
       "unknown field `Version`, expected one of `version`, `frameworks`, "
       "`openapi`, `output`, `scan`, `map`, `dependency`"},
      {"[scan]\ninclude = []", "unknown field `include`, expected `exclude`"},
      {"[output]\nzeta = 1\nalpha = 2",
       "unknown field `alpha`, expected one of `base`, `formats`, `theme`"},
      // Keys are visited in byte order: `map` before `output`.
      {"[output]\ntheme = \"x\"\n[map]\nmax_lines = -1",
       "invalid value: integer `-1`, expected unsigned 64-bit integer"},
      {"output.theme = \"Paper\"",
       "unknown variant `Paper`, expected one of `auto`, `paper`, `midnight`"},
      {"output.formats = [\"SVG\"]",
       "unknown variant `SVG`, expected one of `svg`, `html`, `json`"},
      {"[[dependency]]\nname = \"d\"\nkind = \"database\"\npackages = [\"x\"]",
       "unknown variant `database`, expected one of `middleware`, `service`, "
       "`datastore`, "
       "`external`"},
      {"output.theme = 1", "wanted string or table"},
      {"output.theme = { midnight = {}, paper = {} }",
       "wanted exactly 1 element, found 2 elements"},
      {"output.theme = { dusk = [] }",
       "unknown variant `dusk`, expected one of `auto`, `paper`, `midnight`"},
      {"[[dependency]]\nname = \"d\"", "missing field `kind`"},
      {"[[dependency]]\npin = true", "missing field `name`"},
      {"[[dependency]]\nnam = \"d\"",
       "unknown field `nam`, expected one of `name`, `kind`, `path_globs`, "
       "`packages`, `pin`"},
      {"dependency = [[\"only\"]]",
       "invalid length 1, expected struct DependencyRule with 5 elements"},
      {"dependency = [[]]",
       "invalid length 0, expected struct DependencyRule with 5 elements"},
      {"[dependency]\nname = \"d\"", "invalid type: map, expected a sequence"},
      {"output = \"out\"",
       "invalid type: string \"out\", expected struct OutputConfig"},
      {"map = 3", "invalid type: integer `3`, expected struct MapConfig"},
      {"scan = true",
       "invalid type: boolean `true`, expected struct ScanConfig"},
      {"dependency = [1]",
       "invalid type: integer `1`, expected struct DependencyRule"},
      {"map.max_lines = 12.0",
       "invalid type: floating point `12.0`, expected unsigned 64-bit integer"},
      {"map.max_lines = \"12\"",
       "invalid type: string \"12\", expected unsigned 64-bit integer"},
      {"version = 4294967296",
       "invalid value: integer `4294967296`, expected unsigned 32-bit integer"},
      {"version = -1",
       "invalid value: integer `-1`, expected unsigned 32-bit integer"},
      {"frameworks = \"auto\"",
       "invalid type: string \"auto\", expected a sequence"},
      {"frameworks = [1]", "invalid type: integer `1`, expected a string"},
      {"openapi = [true]",
       "invalid type: boolean `true`, expected path string"},
      {"output.base = 1", "invalid type: integer `1`, expected path string"},
      {"map.title = []", "invalid type: sequence, expected a string"},
      {"[[dependency]]\nname = \"d\"\nkind = \"service\"\npin = \"yes\"",
       "invalid type: string \"yes\", expected a boolean"},
      {"map = 1979-05-27", "invalid type: datetime, expected struct MapConfig"},
  };
  for (const auto& c : cases) {
    auto config = parse_config_text(c.text);
    // An input that unexpectedly parses ends the whole test, so later rows are not run; a mere
    // message mismatch lets the loop continue.
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error().message, c.message) << c.text;
  }
}

TEST(DecodeConfig, ReaderErrors) {
  // A repeated key, in each TOML form, is reported as a duplicate key.
  for (const char* text :
       {"version = 1\nversion = 1", "[output]\n[output]",
        "[map]\nmax_lines = 1\nmax_lines = 2", "output = {}\n[output]"}) {
    auto config = parse_config_text(text);
    ASSERT_FALSE(config) << text;
    // rfind with position 0 can match only at the start, so this is a prefix check; the rest of
    // the reader's wording is left open.
    EXPECT_EQ(config.error().message.rfind("duplicate key", 0), 0u)
        << text << ": " << config.error().message;
  }
  // Integers beyond 64 bits fail in the reader; TOML integers are signed.
  for (const char* text :
       {"map.max_lines = 18446744073709551615", "version = = 1"}) {
    auto config = parse_config_text(text);
    ASSERT_FALSE(config) << text;
    // Only the line is compared here, not the wording. The integer is 2^64 - 1, which would fit
    // max_lines but not a signed TOML integer.
    EXPECT_EQ(config.error().line, 1u) << text;
  }
}

// Joins count copies of item, so repeat("a.", 3) gives "a.a.a." and a count of 0 gives an empty
// string.
std::string repeat(std::string_view item, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += item;
  return out;
}

TEST(DecodeConfig, DeepNestingIsRefusedBeforeTheReaderRecurses) {
  // The reader builds and frees its tree recursively: these texts used to
  // overflow the stack.
  const std::string deep[] = {
      repeat("a.", 500000) + "y = 1\n",
      "[" + repeat("a.", 300000) + "y]\n",
      "[[" + repeat("'q'.", 300) + "y]]\n",
      "map = " + repeat("[", 300) + repeat("]", 300) + "\n",
      "x = [\n" + repeat("{ a.b.c = [\n", 100) + "\n",
      "[output]\n" + repeat("k.", 256) + "k = 1\n",
  };
  for (const std::string& text : deep) {
    auto config = parse_config_text(text);
    // The first text is about a million characters long, so failure output shows only its
    // beginning.
    ASSERT_FALSE(config) << text.substr(0, 40);
    EXPECT_EQ(config.error().message,
              "exceeded maximum nesting depth of 256 (tables, arrays and "
              "dotted keys)")
        << text.substr(0, 40);
  }
  // Dots in strings and comments do not count, whatever the quoting.
  const std::string dots(5000, '.');
  // With 5000 dots, counting even one string or comment by mistake would exceed the limit of 256.
  // The escaped quotes and the runs of quotes before a closing delimiter test that the depth scan
  // finds the true end of each string.
  const std::string shallow[] = {
      "frameworks = [\"" + dots + "\"]\n",
      "frameworks = ['" + dots + "']\n",
      "map.title = \"\"\"" + dots + "\\\"\"\"\"\"\nframeworks = ['a']\n",
      "map.title = \'\'\'" + dots + "\'\'\'\'\'\nframeworks = ['a']\n",
      "# " + dots + "\nframeworks = [\"\\\"\", \"" + dots + "\"]\n",
      "[\"" + dots + "\"]\n",
  };
  for (const std::string& text : shallow) {
    auto config = parse_config_text(text);
    // The last text is a table header whose single quoted key is all dots. It may fail as an
    // unknown field, which still proves that the depth check let it through.
    if (!config) {
      EXPECT_THAT(config.error().message,
                  ::testing::StartsWith("unknown field"))
          << text.substr(0, 40);
    }
  }
  // Five quotes end the string: the first two belong to its content and the last three close it.
  // Reading max_lines afterwards confirms that the string ended in the right place.
  auto title = parse_config_text("map.title = \"\"\"" + dots +
                                 "\"\"\"\"\"\nmap.max_lines = 4\n");
  ASSERT_TRUE(title) << title.error().text();
  EXPECT_EQ(title->map.title, dots + "\"\"");
  EXPECT_EQ(title->map.max_lines, 4u);
}

TEST(DecodeConfig, ErrorTextIsOneLineWithThePlace) {
  auto config = parse_config_text("version = 1\n[map]\nmax_lines = \"x\"\n");
  ASSERT_FALSE(config);
  // Positions count from 1. On the third line, max_lines takes nine columns, followed by a space,
  // the equals sign and another space, so the offending value starts at column 13.
  EXPECT_EQ(config.error().line, 3u);
  EXPECT_EQ(config.error().column, 13u);
  EXPECT_EQ(config.error().text(),
            "TOML parse error at line 3, column 13: invalid type: string "
            "\"x\", expected unsigned 64-bit integer");
  // Syntax errors of the reader too.
  for (const char* text :
       {"[map]\nmax_lines = [1,\n\n", "a = \"\n", "[map\n", "x = 1 2\n"}) {
    auto broken = parse_config_text(text);
    ASSERT_FALSE(broken) << text;
    // The inputs break off or go wrong around line ends, where a reader's message could easily
    // carry a newline; text() must still be a single line.
    EXPECT_EQ(broken.error().text().find_first_of("\r\n"), std::string::npos)
        << broken.error().text();
    EXPECT_EQ(broken.error().text().rfind("TOML parse error at line ", 0), 0u)
        << broken.error().text();
  }
}

TEST(DecodeConfig, UnknownKeyIsReportedAtTheKey) {
  auto config = parse_config_text("[scan]\n  include = []\n");
  ASSERT_FALSE(config);
  // An unknown key is located at the key itself, after the two spaces of indentation, whereas a
  // wrongly typed value is located at the value.
  EXPECT_EQ(config.error().line, 2u);
  EXPECT_EQ(config.error().column, 3u);
}

TEST(QuoteConfigEntry, EscapesLikeTheMessagesShowThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"it's", "\"it's\""},
      {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {std::string("\0\t\r\n", 4), "\"\\0\\t\\r\\n\""},
      {"\x1b[1m", "\"\\u{1b}[1m\""},
      {"\xc2\x85", "\"\\u{85}\""},        // U+0085, Cc
      {"\xe2\x80\x8b", "\"\\u{200b}\""},  // zero width space, Cf
      {"\xe2\x80\xa8", "\"\\u{2028}\""},  // line separator, Zl
      {"\xc2\xa0", "\"\\u{a0}\""},        // no-break space, Zs
      {"e\xcc\x81", "\"e\\u{301}\""},     // combining acute, Grapheme_Extend
      {"\xc3\xa9\xe6\x97\xa5", "\"\xc3\xa9\xe6\x97\xa5\""},
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
       "\"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\""},  // modifier
  };
  for (const auto& [entry, quoted] : cases) {
    EXPECT_EQ(quote_config_entry(entry), quoted) << entry;
  }
}

}  // namespace
}  // namespace railvane
