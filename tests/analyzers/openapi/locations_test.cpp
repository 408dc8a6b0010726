/*
 * Checks at which line and column operations and components are found in raw YAML or JSON text.
 * Two helpers call the scanners and flatten the keyed results into lists of Entry, which the tests
 * compare whole, so a missing, extra or misplaced key fails the same assertion. Lines and columns
 * count from 1, and a column points at the first character of the key, its opening quote included.
 */
#include "analyzers/openapi/locations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace railvane {
namespace {

// For components, path holds the section and method the component's name, which is empty in the
// entry of the section itself.
struct Entry {
  std::string path;
  std::string method;
  uint32_t line;
  uint32_t column;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> scan(std::string_view text) {
  std::vector<Entry> out;
  for (const auto& [key, at] : scan_operation_locations(text, "api.yaml")) {
    EXPECT_EQ(at.file, "api.yaml");
    out.push_back(Entry{key.first, key.second, at.line, at.column});
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Entry's namespace;
// without it a failed comparison would show raw bytes.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.path << " " << e.method << " " << e.line << ":" << e.column;
}

// A key that follows something else on its line is not located: ", put: 2" gives no entry, while
// the "get" that starts the line above does. A tab counts as one column, so "\t\tget" is at column
// 3. Methods come back in lower case, and escapes in quoted paths are decoded.
TEST(OperationLocations, Notations) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<Entry> expected;
  } cases[] = {
      {"indented YAML",
       "openapi: 3.1.0\npaths:\n  /pets:\n    get:\n      x: 1\n    post:\n",
       {{"/pets", "get", 4, 5}, {"/pets", "post", 6, 5}}},
      {"pretty-printed JSON",
       "{\n  \"paths\": {\n    \"/pets\": {\n      \"get\": {\n      }\n    "
       "}\n  }\n}\n",
       {{"/pets", "get", 4, 7}}},
      {"commas at the start of lines",
       "{ \"paths\":\n  { \"/a\":\n    { \"get\": {}\n    , \"put\": {}\n",
       {}},
      {"leading commas",
       "paths:\n  /a:\n    get: 1\n  , put: 2\n",
       {{"/a", "get", 3, 5}}},
      {"one line of JSON", R"({"paths": {"/pets": {"get": {}}}})", {}},
      {"a deeper get replaces the operation's",
       "paths:\n  /a:\n    get:\n      properties:\n        get: 1\n",
       {{"/a", "get", 5, 9}}},
      {"unquoted colon cuts the key; quotes keep it",
       "paths:\n  /a:batch:\n    get: 1\n  '/b:c':\n    get: 1\n  "
       "\"/d\\u0041\":\n    GET: 1\n",
       {{"/a", "get", 3, 5}, {"/b:c", "get", 5, 5}, {"/dA", "get", 7, 5}}},
      {"CR LF and a tab",
       "paths:\r\n\t/a:\r\n\t\tget: 1\r\n",
       {{"/a", "get", 3, 3}}},
      {"the block ends at a key as shallow as paths",
       "paths:\n  /a:\n    get: 1\ncomponents:\n  /b:\n    get: 1\n",
       {{"/a", "get", 3, 5}}},
      {"a path ends at a shallower key",
       "paths:\n  /a:\n    get: 1\n  x-ext:\n    get: 2\n",
       {{"/a", "get", 3, 5}}},
      {"an early line opens the block at its indentation",
       "info:\n    paths: no\npaths:\n  /a:\n    get: 1\n",
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.expected) << c.what;
}

std::vector<Entry> scan_components(std::string_view text) {
  std::vector<Entry> out;
  for (const auto& [key, at] :
       scan_member_locations(text, "api.yaml", "components")) {
    out.push_back(Entry{key.first, key.second, at.line, at.column});
  }
  return out;
}

// Component keys, one level below each section: the keys of a
// component's body, and a "components" property deeper in, are not
// components of their own.
TEST(ComponentLocations, YamlAndPrettyJson) {
  EXPECT_EQ(scan_components("openapi: 3.1.0\n"
                            "components:\n"
                            "  schemas:\n"
                            "    Pet:\n"
                            "      properties:\n"
                            "        name: {type: string}\n"
                            "    'a/b':\n"
                            "      type: string\n"
                            "  parameters:\n"
                            "    Limit: {in: query}\n"
                            "paths: {}\n"),
            (std::vector<Entry>{{"parameters", "", 9, 3},
                                {"parameters", "Limit", 10, 5},
                                {"schemas", "", 3, 3},
                                {"schemas", "Pet", 4, 5},
                                {"schemas", "a/b", 7, 5}}));
  EXPECT_EQ(scan_components("{\r\n"
                            "  \"components\": {\r\n"
                            "    \"schemas\": {\r\n"
                            "      \"Pet\": {\r\n"
                            "        \"type\": \"object\"\r\n"
                            "      },\r\n"
                            "      \"Tag\": {}\r\n"
                            "    }\r\n"
                            "  },\r\n"
                            "  \"paths\": {}\r\n"
                            "}\r\n"),
            (std::vector<Entry>{{"schemas", "", 3, 5},
                                {"schemas", "Pet", 4, 7},
                                {"schemas", "Tag", 7, 7}}));
  // JSON on one line yields no locations at all, which is an empty result and not an error.
  EXPECT_TRUE(
      scan_components(R"({"components": {"schemas": {"A": {}}}})").empty());
}

}  // namespace
}  // namespace railvane
