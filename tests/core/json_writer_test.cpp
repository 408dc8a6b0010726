/*
 * Checks the JSON text written for an ApiMap, indented and compact, and the sizes computed for it.
 * The map from complete_map is held against two golden documents, and later tests grow or alter
 * that map to reach long lists, heavy escaping and failing sinks. The size functions and
 * measure_map_json are compared with the text that pretty and compact return, so the writer and
 * the counting must change together. The last test compares output made with several cores
 * available with output made on one pinned core. A new or reordered field needs both golden
 * documents changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/parallel.h"
#include "core/text.h"

namespace railvane {
namespace {

// Takes the file name by value and moves it into the location.
SourceLocation at(std::string file, uint32_t line, uint32_t column) {
  return SourceLocation{std::move(file), line, column};
}

// A small map holding every record kind, with optional members both
// present and absent.
ApiMap complete_map() {
  // Fields not set here keep their defaults, and the golden documents show which of those are
  // written all the same: the project's root comes out as ".".
  ApiMap map;
  map.project.name = "api";
  map.project.frameworks = {"express", "openapi"};

  // Has sources and a full contract but no operation id, no tags and no spec_only, so those three
  // keys must be missing from its object.
  Endpoint e1;
  e1.id = "ep-1";
  e1.method = "GET";
  e1.path = "/users/{id}";
  e1.display_path = "/users/:id";
  e1.district = "USERS";
  e1.framework = "express";
  e1.sources = {at("src/app.js", 12, 3)};
  Contract c1;
  c1.confidence = Confidence::Exact;
  // A parameter's required flag is written whether true or false, as "q" shows.
  c1.request.parameters = {
      Parameter{"id", ParameterLocation::Path, true, "schema-s1"},
      Parameter{"q", ParameterLocation::Query, false, "schema-s1"}};
  // The last member of Content is its required flag, which is written only when true, unlike a
  // parameter's. The 404 response has no contents, so its object holds nothing but the status.
  c1.responses = {
      Response{"200", {Content{"application/json", "schema-s2", false}}},
      Response{"404", {}}};
  c1.evidence = {Evidence::make(EvidenceKind::Framework, "app.get",
                                at("src/app.js", 12, 3))};
  e1.contract = c1;

  // Sets the optional members that the first endpoint lacks and leaves out sources, whose key then
  // disappears instead of showing an empty list.
  Endpoint e2;
  e2.id = "ep-2";
  e2.method = "POST";
  e2.path = "/users";
  e2.display_path = "/users";
  e2.district = "USERS";
  e2.framework = "openapi";
  e2.operation_id = "createUser";
  e2.tags = {"users"};
  e2.spec_only = true;
  // Confidence stays unset and is written as "inferred". With only a body given, the request has
  // no "parameters" key, and the empty responses and evidence are left out too.
  Contract c2;
  c2.request.bodies = {Content{"application/json", "schema-s2", true}};
  e2.contract = c2;

  // Has no contract, so the key is absent. A contract that is present but empty still writes its
  // confidence, as OmissionRules shows.
  Endpoint e3;
  e3.id = "ep-3";
  e3.method = "GET";
  e3.path = "/";
  e3.display_path = "/";
  e3.district = "ROOT";
  e3.framework = "next";
  map.endpoints = {e1, e2, e3};

  Schema s1;
  s1.id = "schema-s1";
  s1.kind = SchemaKind::String;
  s1.format = "uuid";
  // Zero is a value of its own here: it must be written, so the writer has to tell a limit of zero
  // from one that is not set.
  s1.constraints.min_length = 0;
  s1.constraints.max_length = 36;
  // The text is ^\d+$ with a single backslash, which the JSON doubles again.
  s1.constraints.pattern = "^\\d+$";
  s1.confidence = Confidence::Exact;

  Schema s2;
  s2.id = "schema-s2";
  s2.name = "User";
  s2.kind = SchemaKind::Object;
  // Properties name their schema by id instead of nesting it, and both values of required are
  // written.
  s2.properties = {SchemaProperty{"id", "schema-s1", true},
                   SchemaProperty{"nick", "schema-s3", false}};
  // Evidence made without a location gets no "source" key.
  s2.evidence = {Evidence::make(EvidenceKind::Heuristic, "z.object")};

  Schema s3;
  s3.id = "schema-s3";
  s3.kind = SchemaKind::Union;
  s3.variants = {"schema-s4", "schema-s5"};
  // The only nullable schema; the others show that the key is left out when false.
  s3.nullable = true;

  Schema s4;
  s4.id = "schema-s4";
  s4.kind = SchemaKind::String;
  // Each literal is written as a kind and a text, so the string "1" and the number 1 would stay
  // apart.
  s4.enum_values = {Literal{LiteralKind::String, "a"},
                    Literal{LiteralKind::String, "b"}};
  s4.confidence = Confidence::Exact;

  Schema s5;
  s5.id = "schema-s5";
  s5.kind = SchemaKind::Number;
  // Number literals and the minimum and maximum are held as text and come out in quotes, "1.5" and
  // "0", while the item counts below are written as bare numbers.
  s5.const_value = Literal{LiteralKind::Number, "1.5"};
  s5.constraints.minimum = "0";
  s5.constraints.maximum = "10";
  s5.constraints.min_items = 1;
  // All twenty digits must appear; passing through a double would round the value to 2^64.
  s5.constraints.max_items = UINT64_MAX;
  s5.confidence = Confidence::Exact;

  Schema s6;
  s6.id = "schema-s6";
  s6.kind = SchemaKind::Array;
  s6.items = "schema-s4";
  s6.confidence = Confidence::Exact;
  map.schemas = {s1, s2, s3, s4, s5, s6};

  // The second dependency shows that a false pinned flag and an empty package list are both left
  // out.
  map.dependencies = {
      Dependency{
          "dep-1", "auth", DependencyKind::Middleware, true, {"passport"}},
      Dependency{"dep-2", "postgres", DependencyKind::Datastore, false, {}}};
  // The second relation's empty evidence is still written, as [], although contracts and schemas
  // drop theirs when empty. The line number UINT32_MAX checks that the largest 32-bit value is not
  // written as a negative one.
  map.relations = {
      Relation{"ep-1",
               "dep-1",
               Confidence::Exact,
               {Evidence::make(EvidenceKind::Configuration, "rule auth",
                               at("src/auth.js", UINT32_MAX, 1))}},
      Relation{"ep-1", "dep-2", Confidence::Inferred, {}}};
  // The message mixes characters that need an escape (quotes, tab) with some that must stay as
  // they are (the slash and a two-byte letter). Without a location the second diagnostic has no
  // "source" key.
  map.diagnostics = {
      Diagnostic{"express-dynamic-path", Severity::Warning,
                 "Skipped \"x\"\t/\xC3\xA9", at("src/app.js", 20, 5)},
      Diagnostic{"no-routes", Severity::Error, "none", std::nullopt}};
  return map;
}

// A raw string, so each backslash is one that stands in the document. The accented letter is there
// as itself, and the file must stay UTF-8 for it to match the bytes C3 A9 in complete_map. The
// document ends at the closing brace, with no line feed.
const char kGoldenPretty[] = R"json({
  "schema_version": 1,
  "project": {
    "name": "api",
    "root": ".",
    "frameworks": [
      "express",
      "openapi"
    ]
  },
  "endpoints": [
    {
      "id": "ep-1",
      "method": "GET",
      "path": "/users/{id}",
      "display_path": "/users/:id",
      "district": "USERS",
      "framework": "express",
      "sources": [
        {
          "file": "src/app.js",
          "line": 12,
          "column": 3
        }
      ],
      "contract": {
        "confidence": "exact",
        "request": {
          "parameters": [
            {
              "name": "id",
              "location": "path",
              "required": true,
              "schema_id": "schema-s1"
            },
            {
              "name": "q",
              "location": "query",
              "required": false,
              "schema_id": "schema-s1"
            }
          ]
        },
        "responses": [
          {
            "status": "200",
            "contents": [
              {
                "media_type": "application/json",
                "schema_id": "schema-s2"
              }
            ]
          },
          {
            "status": "404"
          }
        ],
        "evidence": [
          {
            "kind": "framework",
            "detail": "app.get",
            "source": {
              "file": "src/app.js",
              "line": 12,
              "column": 3
            }
          }
        ]
      }
    },
    {
      "id": "ep-2",
      "method": "POST",
      "path": "/users",
      "display_path": "/users",
      "district": "USERS",
      "framework": "openapi",
      "operation_id": "createUser",
      "tags": [
        "users"
      ],
      "spec_only": true,
      "contract": {
        "confidence": "inferred",
        "request": {
          "bodies": [
            {
              "media_type": "application/json",
              "schema_id": "schema-s2",
              "required": true
            }
          ]
        }
      }
    },
    {
      "id": "ep-3",
      "method": "GET",
      "path": "/",
      "display_path": "/",
      "district": "ROOT",
      "framework": "next"
    }
  ],
  "schemas": [
    {
      "id": "schema-s1",
      "kind": "string",
      "format": "uuid",
      "constraints": {
        "min_length": 0,
        "max_length": 36,
        "pattern": "^\\d+$"
      },
      "confidence": "exact"
    },
    {
      "id": "schema-s2",
      "name": "User",
      "kind": "object",
      "properties": [
        {
          "name": "id",
          "schema_id": "schema-s1",
          "required": true
        },
        {
          "name": "nick",
          "schema_id": "schema-s3",
          "required": false
        }
      ],
      "confidence": "inferred",
      "evidence": [
        {
          "kind": "heuristic",
          "detail": "z.object"
        }
      ]
    },
    {
      "id": "schema-s3",
      "kind": "union",
      "variants": [
        "schema-s4",
        "schema-s5"
      ],
      "nullable": true,
      "confidence": "inferred"
    },
    {
      "id": "schema-s4",
      "kind": "string",
      "enum_values": [
        {
          "kind": "string",
          "value": "a"
        },
        {
          "kind": "string",
          "value": "b"
        }
      ],
      "confidence": "exact"
    },
    {
      "id": "schema-s5",
      "kind": "number",
      "const_value": {
        "kind": "number",
        "value": "1.5"
      },
      "constraints": {
        "minimum": "0",
        "maximum": "10",
        "min_items": 1,
        "max_items": 18446744073709551615
      },
      "confidence": "exact"
    },
    {
      "id": "schema-s6",
      "kind": "array",
      "items": "schema-s4",
      "confidence": "exact"
    }
  ],
  "dependencies": [
    {
      "id": "dep-1",
      "name": "auth",
      "kind": "middleware",
      "pinned": true,
      "packages": [
        "passport"
      ]
    },
    {
      "id": "dep-2",
      "name": "postgres",
      "kind": "datastore"
    }
  ],
  "relations": [
    {
      "endpoint_id": "ep-1",
      "dependency_id": "dep-1",
      "confidence": "exact",
      "evidence": [
        {
          "kind": "configuration",
          "detail": "rule auth",
          "source": {
            "file": "src/auth.js",
            "line": 4294967295,
            "column": 1
          }
        }
      ]
    },
    {
      "endpoint_id": "ep-1",
      "dependency_id": "dep-2",
      "confidence": "inferred",
      "evidence": []
    }
  ],
  "diagnostics": [
    {
      "code": "express-dynamic-path",
      "severity": "warning",
      "message": "Skipped \"x\"\t/é",
      "source": {
        "file": "src/app.js",
        "line": 20,
        "column": 5
      }
    },
    {
      "code": "no-routes",
      "severity": "error",
      "message": "none"
    }
  ]
})json";

// Neighbouring literals join without anything between them, and the cuts fall inside keys and
// values, so a blank added at the end of a piece would become part of the document. The length of
// this string is also the expected count in MeasureCountsCompactBytes.
const std::string kGoldenCompact =
    R"json({"schema_version":1,"project":{"name":"api","root":".","frameworks":[")json"
    R"json(express","openapi"]},"endpoints":[{"id":"ep-1","method":"GET","path":")json"
    R"json(/users/{id}","display_path":"/users/:id","district":"USERS","framework)json"
    R"json(":"express","sources":[{"file":"src/app.js","line":12,"column":3}],"co)json"
    R"json(ntract":{"confidence":"exact","request":{"parameters":[{"name":"id","l)json"
    R"json(ocation":"path","required":true,"schema_id":"schema-s1"},{"name":"q",")json"
    R"json(location":"query","required":false,"schema_id":"schema-s1"}]},"respons)json"
    R"json(es":[{"status":"200","contents":[{"media_type":"application/json","sch)json"
    R"json(ema_id":"schema-s2"}]},{"status":"404"}],"evidence":[{"kind":"framewor)json"
    R"json(k","detail":"app.get","source":{"file":"src/app.js","line":12,"column")json"
    R"json(:3}}]}},{"id":"ep-2","method":"POST","path":"/users","display_path":"/)json"
    R"json(users","district":"USERS","framework":"openapi","operation_id":"create)json"
    R"json(User","tags":["users"],"spec_only":true,"contract":{"confidence":"infe)json"
    R"json(rred","request":{"bodies":[{"media_type":"application/json","schema_id)json"
    R"json(":"schema-s2","required":true}]}}},{"id":"ep-3","method":"GET","path":)json"
    R"json("/","display_path":"/","district":"ROOT","framework":"next"}],"schemas)json"
    R"json(":[{"id":"schema-s1","kind":"string","format":"uuid","constraints":{"m)json"
    R"json(in_length":0,"max_length":36,"pattern":"^\\d+$"},"confidence":"exact"})json"
    R"json(,{"id":"schema-s2","name":"User","kind":"object","properties":[{"name")json"
    R"json(:"id","schema_id":"schema-s1","required":true},{"name":"nick","schema_)json"
    R"json(id":"schema-s3","required":false}],"confidence":"inferred","evidence":)json"
    R"json([{"kind":"heuristic","detail":"z.object"}]},{"id":"schema-s3","kind":")json"
    R"json(union","variants":["schema-s4","schema-s5"],"nullable":true,"confidenc)json"
    R"json(e":"inferred"},{"id":"schema-s4","kind":"string","enum_values":[{"kind)json"
    R"json(":"string","value":"a"},{"kind":"string","value":"b"}],"confidence":"e)json"
    R"json(xact"},{"id":"schema-s5","kind":"number","const_value":{"kind":"number)json"
    R"json(","value":"1.5"},"constraints":{"minimum":"0","maximum":"10","min_item)json"
    R"json(s":1,"max_items":18446744073709551615},"confidence":"exact"},{"id":"sc)json"
    R"json(hema-s6","kind":"array","items":"schema-s4","confidence":"exact"}],"de)json"
    R"json(pendencies":[{"id":"dep-1","name":"auth","kind":"middleware","pinned":)json"
    R"json(true,"packages":["passport"]},{"id":"dep-2","name":"postgres","kind":")json"
    R"json(datastore"}],"relations":[{"endpoint_id":"ep-1","dependency_id":"dep-1)json"
    R"json(","confidence":"exact","evidence":[{"kind":"configuration","detail":"r)json"
    R"json(ule auth","source":{"file":"src/auth.js","line":4294967295,"column":1})json"
    R"json(}]},{"endpoint_id":"ep-1","dependency_id":"dep-2","confidence":"inferr)json"
    R"json(ed","evidence":[]}],"diagnostics":[{"code":"express-dynamic-path","sev)json"
    R"json(erity":"warning","message":"Skipped \"x\"\t/é","source":{"file":"src/a)json"
    R"json(pp.js","line":20,"column":5}},{"code":"no-routes","severity":"error",")json"
    R"json(message":"none"}]})json";

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
// write the caller gets whatever had been appended.
std::string pretty(const ApiMap& map) {
  std::string out;
  EXPECT_TRUE(write_map_json_pretty(map, out));
  return out;
}

// The length of this text serves the size tests as the true count.
std::string compact(const ApiMap& map) {
  std::string out;
  EXPECT_TRUE(write_map_json_compact(map, out));
  return out;
}

// Drops every space and line feed that stands outside a JSON string.
std::string strip_layout(std::string_view json) {
  std::string out;
  // Tells layout from content: a blank is dropped outside a string and kept inside, as in "rule
  // auth".
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      out.push_back(c);
      // Copies the escaped character along with its backslash, so that \" does not end the string.
      // The input must be well-formed JSON, where a backslash is never the last character.
      if (c == '\\') {
        out.push_back(json[++i]);
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c != ' ' && c != '\n') {
      out.push_back(c);
      // Outside a string a quote can only open one; every other character leaves the state as it
      // was.
      in_string = c == '"';
    }
  }
  return out;
}

TEST(JsonWriterTest, GoldenDocuments) {
  const ApiMap map = complete_map();
  EXPECT_EQ(pretty(map), kGoldenPretty);
  EXPECT_EQ(compact(map), kGoldenCompact);
  // Ties the two layouts together: they may differ in blanks and line feeds between tokens and in
  // nothing else.
  EXPECT_EQ(strip_layout(pretty(map)), compact(map));
  // Stateless: a second call gives the same bytes, appended to the buffer.
  std::string twice = "x";
  // The leading "x" shows that the writer adds to the buffer and does not clear it first.
  ASSERT_TRUE(write_map_json_compact(map, twice));
  ASSERT_TRUE(write_map_json_compact(map, twice));
  EXPECT_EQ(twice, "x" + kGoldenCompact + kGoldenCompact);
}

// Empty lists differ by key: "schemas" vanishes, while endpoints, dependencies, relations,
// diagnostics and the project's frameworks stay as []. In the indented layout an empty list takes
// no line of its own.
TEST(JsonWriterTest, EmptyMap) {
  ApiMap map;
  map.project.name = "api";
  EXPECT_EQ(pretty(map),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"project\": {\n"
            "    \"name\": \"api\",\n"
            "    \"root\": \".\",\n"
            "    \"frameworks\": []\n"
            "  },\n"
            "  \"endpoints\": [],\n"
            "  \"dependencies\": [],\n"
            "  \"relations\": [],\n"
            "  \"diagnostics\": []\n"
            "}");
  EXPECT_EQ(compact(map),
            "{\"schema_version\":1,\"project\":{\"name\":\"api\",\"root\":"
            "\".\",\"frameworks\":[]},\"endpoints\":[],\"dependencies\":[],"
            "\"relations\":[],\"diagnostics\":[]}");
}

// Omission rules not shown by the golden map, each as the compact text of
// the one endpoint or schema that carries it.
TEST(JsonWriterTest, OmissionRules) {
  auto endpoint_json = [](const Contract& contract) {
    ApiMap map;
    Endpoint e;
    e.id = "e";
    e.contract = contract;
    map.endpoints = {e};
    const std::string json = compact(map);
    const size_t from = json.find("\"contract\":");
    // Up to the endpoint's closing brace, which ends the endpoints array.
    return json.substr(from, json.find("}],\"dependencies\"") - from);
  };
  auto schema_json = [](const Schema& schema) {
    ApiMap map;
    map.schemas = {schema};
    const std::string json = compact(map);
    // 11 is the length of the searched text, which moves the start to the schema's opening brace.
    const size_t from = json.find("\"schemas\":[") + 11;
    return json.substr(from, json.find("],\"dependencies\"") - from);
  };

  // An empty contract keeps its confidence; request, responses and evidence are left out.
  EXPECT_EQ(endpoint_json(Contract{}),
            "\"contract\":{\"confidence\":\"inferred\"}");
  Contract params_only;
  params_only.request.parameters = {
      Parameter{"a", ParameterLocation::Cookie, false, "s"}};
  // One filled list is enough to bring out "request", and the empty one inside it is still
  // omitted.
  EXPECT_EQ(endpoint_json(params_only),
            "\"contract\":{\"confidence\":\"inferred\",\"request\":{"
            "\"parameters\":[{\"name\":\"a\",\"location\":\"cookie\","
            "\"required\":false,\"schema_id\":\"s\"}]}}");

  Schema only_pattern;
  only_pattern.id = "s";
  only_pattern.constraints.pattern = "x";
  // A single constraint brings out the "constraints" object with just that key. The kind was never
  // set and reads "unknown".
  EXPECT_EQ(schema_json(only_pattern),
            "{\"id\":\"s\",\"kind\":\"unknown\",\"constraints\":{"
            "\"pattern\":\"x\"},\"confidence\":\"inferred\"}");
  // The minimum is text, so "0" counts as set and must not be dropped as if it were a zero
  // default.
  Schema zero_minimum;
  zero_minimum.id = "s";
  zero_minimum.constraints.minimum = "0";
  EXPECT_EQ(schema_json(zero_minimum),
            "{\"id\":\"s\",\"kind\":\"unknown\",\"constraints\":{"
            "\"minimum\":\"0\"},\"confidence\":\"inferred\"}");
}

// Covers names that the golden map does not use, along with a few that it does. Nothing here loops
// over the enums, so a new enumerator needs its own entry to be checked.
TEST(JsonWriterTest, EnumNames) {
  EXPECT_EQ(json_name(Confidence::Inferred), "inferred");
  EXPECT_EQ(json_name(Confidence::Exact), "exact");
  EXPECT_EQ(json_name(Severity::Info), "info");
  EXPECT_EQ(json_name(Severity::Warning), "warning");
  EXPECT_EQ(json_name(Severity::Error), "error");
  EXPECT_EQ(json_name(ParameterLocation::Header), "header");
  EXPECT_EQ(json_name(ParameterLocation::Cookie), "cookie");
  const std::vector<std::pair<EvidenceKind, std::string_view>> evidence = {
      {EvidenceKind::Framework, "framework"},
      {EvidenceKind::Call, "call"},
      {EvidenceKind::Import, "import"},
      {EvidenceKind::Configuration, "configuration"},
      {EvidenceKind::OpenApi, "open-api"},
      {EvidenceKind::Heuristic, "heuristic"}};
  for (const auto& [kind, name] : evidence) EXPECT_EQ(json_name(kind), name);
  const std::vector<std::pair<SchemaKind, std::string_view>> schema = {
      {SchemaKind::Integer, "integer"},
      {SchemaKind::Boolean, "boolean"},
      {SchemaKind::Null, "null"},
      {SchemaKind::Intersection, "intersection"},
      {SchemaKind::Unknown, "unknown"}};
  for (const auto& [kind, name] : schema) EXPECT_EQ(json_name(kind), name);
  EXPECT_EQ(json_name(LiteralKind::Integer), "integer");
  EXPECT_EQ(json_name(LiteralKind::Boolean), "boolean");
  EXPECT_EQ(json_name(LiteralKind::Null), "null");
  EXPECT_EQ(json_name(DependencyKind::Service), "service");
  EXPECT_EQ(json_name(DependencyKind::External), "external");
}

TEST(JsonWriterTest, StringEscaping) {
  struct Case {
    std::string in;
    std::string out;  // without the quotes
  };
  // The number of replacements follows from where a sequence stops being possible. E2 82 is a
  // valid start cut short and gives one U+FFFD. After ED the byte A0 is not allowed, so ED A0 80
  // gives three, and C0 can start nothing, so C0 AF gives two. The case with NUL passes its
  // length, as the constructor would otherwise stop at the zero byte.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\0\x01", 2), "\\u0000\\u0001"},
      {"\x1B\x1F", "\\u001b\\u001f"},
      {"/\x7F\xC3\xA9\xF0\x9F\x9A\x86", "/\x7F\xC3\xA9\xF0\x9F\x9A\x86"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a real U+FFFD stays one
      // Ill-formed UTF-8 becomes U+FFFD per maximal ill-formed subpart.
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD\\\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, "\"" + c.out + "\"") << c.in;
    // Must hold for the ill-formed inputs too, since the writer repairs them on the way.
    EXPECT_TRUE(is_valid_utf8(out));
  }

  // Each byte that needs care at every place of texts of every length up to
  // three blocks of the scan; then every plain byte value in such texts.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {std::string(1, '\0'), "\\u0000"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\x1F", "\\u001f"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"}};
  for (const auto& [raw, escaped] : specials) {
    // Length counts the special as one place, even the letter that takes two bytes. At length 48
    // and place 47 there are 47 letters before it and nothing after.
    for (size_t length = 1; length <= 48; ++length) {
      for (size_t at = 0; at < length; ++at) {
        // Different fillers before and after make it visible when a stretch is copied from the
        // wrong side of the special.
        const std::string before(at, 'a'), after(length - 1 - at, '!');
        std::string out;
        append_json_string(out, before + raw + after);
        EXPECT_EQ(out, "\"" + before + escaped + after + "\"")
            << length << " " << at;
      }
    }
  }
  for (int b = 0x20; b < 0x80; ++b) {
    // These two are escaped, so their output would not equal their input.
    if (b == '"' || b == '\\') continue;
    // The lengths lie just below, on and just above 16, and one past 32, where a scan in blocks
    // hands over to the remaining bytes.
    for (size_t length : {1, 15, 16, 17, 33}) {
      const std::string plain(length, static_cast<char>(b));
      std::string out;
      append_json_string(out, plain);
      EXPECT_EQ(out, "\"" + plain + "\"") << b;
    }
  }

  // The map writer escapes keys' values the same way in both layouts.
  ApiMap map;
  map.project.name = "\"\\\t\x1F\x7F/\xC3\xA9\xFF";
  const std::string want =
      "\"name\":\"\\\"\\\\\\t\\u001f\x7F/\xC3\xA9\xEF\xBF\xBD\"";
  EXPECT_NE(compact(map).find(want), std::string::npos);
  // The indented layout puts a blank after the colon, so the seven characters of "name": are cut
  // off the wanted text and written anew with the blank.
  EXPECT_NE(pretty(map).find("\"name\": " + want.substr(7)), std::string::npos);
  EXPECT_TRUE(is_valid_utf8(pretty(map)));
}

TEST(JsonWriterTest, MeasureCountsCompactBytes) {
  const ApiMap map = complete_map();
  const uint64_t size = kGoldenCompact.size();

  // The limit is inclusive: a budget of exactly the document's size is enough, and one byte less
  // is refused below.
  BudgetWriter exact(size);
  EXPECT_TRUE(measure_map_json(map, exact));
  EXPECT_EQ(exact.written, size);

  BudgetWriter short_by_one(size - 1);
  auto r = measure_map_json(map, short_by_one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "serialized output budget exceeded");
  // Only the limit is checked here. That a refused measurement leaves the earlier count untouched
  // is shown in SizeIsTheWrittenSize.
  EXPECT_LE(short_by_one.written, size - 1);
}

// The counted size is the written size, in both layouts, whatever the
// texts need (escapes, repaired bytes, deep nesting).
TEST(JsonWriterTest, SizeIsTheWrittenSize) {
  ApiMap escaped = complete_map();
  escaped.project.name = "\"\\\t\x1F\x7F/\xC3\xA9\xFF";
  // Each quote takes two bytes when written, so this path alone comes to 40000, twice its length.
  escaped.endpoints[0].path = std::string(20000, '"');
  ApiMap many = complete_map();
  // push_back has to cope with a reference into the same vector, even when it reallocates. The map
  // ends up with 203 endpoints.
  for (int i = 0; i < 200; ++i) many.endpoints.push_back(many.endpoints[0]);
  // Every byte of these takes the longest escape.
  ApiMap controls = complete_map();
  controls.endpoints[0].path = std::string(5000, '\x01');
  for (const ApiMap& map :
       {ApiMap{}, complete_map(), escaped, many, controls}) {
    EXPECT_EQ(map_json_size(map, JsonLayout::Pretty), pretty(map).size());
    EXPECT_EQ(map_json_size(map, JsonLayout::Compact), compact(map).size());
    // The bound that reads no text is never below the size.
    EXPECT_GE(map_json_size_bound(map, JsonLayout::Pretty), pretty(map).size());
    EXPECT_GE(map_json_size_bound(map, JsonLayout::Compact),
              compact(map).size());
  }

  // Measuring adds to what a budget already holds, or refuses and keeps it.
  const uint64_t size = compact(many).size();
  // Ten bytes are held first, and the document then fills the budget to its last byte.
  BudgetWriter held(size + 10);
  ASSERT_TRUE(held.write("0123456789"));
  EXPECT_TRUE(measure_map_json(many, held));
  EXPECT_EQ(held.written, size + 10);
  BudgetWriter over(size + 10);
  // Eleven bytes leave room for size - 1, one too few, and the count must stay at 11 with no part
  // of the document added.
  ASSERT_TRUE(over.write("01234567890"));
  EXPECT_FALSE(measure_map_json(many, over));
  EXPECT_EQ(over.written, 11u);
}

TEST(JsonWriterTest, BudgetWriterSaturatesAndRefusesWhole) {
  BudgetWriter w(10);
  EXPECT_TRUE(w.write("0123456789"));
  EXPECT_EQ(w.written, 10u);
  // The budget is full, so this is refused and the count stays at 10, while an empty write still
  // fits.
  EXPECT_FALSE(w.write("x"));
  EXPECT_EQ(w.written, 10u);
  EXPECT_TRUE(w.write(""));

  // A sum past 2^64 saturates instead of wrapping to a small count.
  BudgetWriter nearly(UINT64_MAX - 1);
  // Set directly, as no test could write that many bytes. One more byte brings the count exactly
  // to the limit.
  nearly.written = UINT64_MAX - 2;
  EXPECT_TRUE(nearly.write("a"));
  // Three more bytes would sum to 2^64 + 1, which wraps to 1 and would look well within the limit.
  EXPECT_FALSE(nearly.write("abc"));
  EXPECT_EQ(nearly.written, UINT64_MAX - 1);
}

// A sink that fails once it holds `limit` bytes and records later writes.
class FailingSink final : public JsonSink {
 public:
  explicit FailingSink(size_t limit) : limit_(limit) {}
  // Takes a piece whole or not at all, so text holds just the pieces that were accepted, in order.
  // Filling the sink exactly to its limit still succeeds.
  Status<JsonWriteError> write(std::string_view bytes) override {
    // Tested before the flag can be set below, so the first refused write is not counted itself,
    // only calls that follow it.
    if (failed_) ++writes_after_failure;
    if (text.size() + bytes.size() > limit_) {
      failed_ = true;
      return unexpected(JsonWriteError{"disk full"});
    }
    text.append(bytes);
    return Ok{};
  }
  std::string text;
  int writes_after_failure = 0;

 private:
  size_t limit_;
  bool failed_ = false;
};

TEST(JsonWriterTest, StopsAtFirstSinkFailure) {
  // Large enough that the writer hands its output over in several parts.
  ApiMap map = complete_map();
  // A copy is needed because insert must not be given iterators into the vector it is growing.
  const std::vector<Endpoint> endpoints = map.endpoints;
  // Adds the three endpoints 300 times, which makes 903 with the original ones.
  for (int i = 0; i < 300; ++i) {
    map.endpoints.insert(map.endpoints.end(), endpoints.begin(),
                         endpoints.end());
  }
  // One very long value, in contrast to the many short ones around it.
  map.schemas[0].constraints.pattern = std::string(70000, 'p');
  const std::string full = pretty(map);
  // Guards the limits below: if the document shrank, the largest of them might no longer fall
  // inside it and the sink would not fail.
  ASSERT_GT(full.size(), 400000u);
  // Limit 0 refuses the first byte, and full.size() - 1 fails only when the end of the document
  // arrives.
  for (size_t limit : {size_t{0}, size_t{1}, size_t{100}, size_t{2000},
                       size_t{40000}, size_t{300000}, full.size() - 1}) {
    FailingSink sink(limit);
    auto r = write_map_json(map, JsonLayout::Pretty, sink);
    ASSERT_FALSE(r);
    // The sink's own message has to reach the caller unchanged.
    EXPECT_EQ(r.error().message, "disk full");
    EXPECT_EQ(sink.writes_after_failure, 0);
    EXPECT_LE(sink.text.size(), limit);
    // What was accepted must be the beginning of the full document, with no piece skipped or out
    // of order. Its length may lie below the limit, since a refused piece leaves nothing behind.
    EXPECT_EQ(sink.text, std::string_view(full).substr(0, sink.text.size()));
  }
  FailingSink roomy(full.size());
  EXPECT_TRUE(write_map_json(map, JsonLayout::Pretty, roomy));
  EXPECT_EQ(roomy.text, full);
}

// The document of a map large enough to render its lists apart, on the
// cores this process may use.
std::string rendered(const ApiMap& map, JsonLayout layout) {
  // Takes the layout as an argument, so one loop can cover both, and writes through a sink as a
  // caller with its own output would.
  std::string out;
  StringSink sink(out);
  EXPECT_TRUE(write_map_json(map, layout, sink));
  return out;
}

// Large lists are rendered and counted in pieces on several threads: the
// same bytes and counts as on one core, whatever the lists' lengths against
// a piece's, an empty list included, in both layouts.
TEST(JsonWriterTest, ListsRenderedApartGiveTheSameBytes) {
  // With a single core both renderings below would take the same path and the comparison would
  // show nothing.
  if (available_cores() < 2)
    GTEST_SKIP() << "one core: nothing is rendered apart";
  const ApiMap base = complete_map();
  struct Lengths {
    size_t endpoints, schemas, dependencies, relations, diagnostics;
  };
  // The lengths include 0 and 1, values next to 32 (31, 33), multiples of it (32, 128, 256) and
  // one past a multiple (97), so that full, partly filled and missing pieces can all occur.
  for (const Lengths& n : {Lengths{128, 33, 1, 97, 0}, Lengths{256, 0, 0, 0, 5},
                           Lengths{1, 31, 32, 33, 300}}) {
    ApiMap map = base;
    // Copies come from base, which stays unchanged, so each round starts from the same records.
    map.endpoints.assign(n.endpoints, base.endpoints[0]);
    // Distinct ids reveal pieces joined in the wrong order. The other lists repeat one record, so
    // they can only show a wrong count or a bad join.
    for (size_t i = 0; i < map.endpoints.size(); ++i)
      map.endpoints[i].id = "ep-" + std::to_string(i);
    map.schemas.assign(n.schemas, base.schemas[0]);
    map.dependencies.assign(n.dependencies, base.dependencies[0]);
    map.relations.assign(n.relations, base.relations[0]);
    map.diagnostics.assign(n.diagnostics, base.diagnostics[0]);
    for (JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
      // Taken before the pin below exists, while the other cores can still be used.
      const std::string apart = rendered(map, layout);
      const uint64_t bound_apart = map_json_size_bound(map, layout);
      std::string alone;
      uint64_t bound_alone = 0;
      {
        // The inner block ends the pin's life, so that the next layout is again rendered with more
        // than one core.
        const CorePin pin(0);
        // Without this check a pin that did not take hold would let the test compare two parallel
        // renderings and pass.
        ASSERT_TRUE(pin.pinned());
        alone = rendered(map, layout);
        bound_alone = map_json_size_bound(map, layout);
      }
      EXPECT_EQ(apart, alone);
      // The size is counted here without the pin, so it also tests that counts made in pieces add
      // up to the whole.
      EXPECT_EQ(apart.size(), map_json_size(map, layout));
      // The bound may not depend on how the lists were divided, even though it need not equal the
      // size.
      EXPECT_EQ(bound_apart, bound_alone);
    }
  }
}

}  // namespace
}  // namespace railvane
