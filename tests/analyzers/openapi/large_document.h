#pragma once
// A large OpenAPI 3.0 document in pretty-printed JSON, made at run time:
// `operations` operations (a get and a post per path) over `components`
// component schemas that refer to each other in a ring with chords, so
// every operation reaches most of them and the chains run past the schema
// depth budget.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace railvane::testing {

inline std::string large_openapi_document(size_t operations,
                                          size_t components) {
  std::string out = R"({
  "openapi": "3.0.3",
  "info": {"title": "Large", "version": "1"},
  "paths": {
)";
  const auto ref = [&](size_t i) {
    return fmt::format(R"({{"$ref": "#/components/schemas/C{}"}})",
                       i % components);
  };
  const size_t paths = (operations + 1) / 2;
  for (size_t k = 0; k < paths; ++k) {
    out += fmt::format("    \"/r{}/{{id}}\": {{\n", k);
    out += fmt::format(
        "      \"get\": {{\n"
        "        \"operationId\": \"get{}\",\n"
        "        \"parameters\": [{{\"name\": \"id\", \"in\": \"path\", "
        "\"required\": true, \"schema\": {{\"type\": \"string\"}}}}],\n"
        "        \"responses\": {{\"200\": {{\"description\": \"ok\", "
        "\"content\": {{\"application/json\": {{\"schema\": {}}}}}}}}}\n"
        "      }}",
        k, ref(k));
    if (2 * k + 1 < operations) {
      out += fmt::format(
          ",\n      \"post\": {{\n"
          "        \"operationId\": \"post{}\",\n"
          "        \"requestBody\": {{\"content\": {{\"application/json\": "
          "{{\"schema\": {}}}}}}},\n"
          "        \"responses\": {{\"201\": {{\"description\": \"made\", "
          "\"content\": {{\"application/json\": {{\"schema\": {}}}}}}}}}\n"
          "      }}",
          k, ref(k * 3 + 1), ref(k));
    }
    out += k + 1 < paths ? "\n    },\n" : "\n    }\n";
  }
  out += "  },\n  \"components\": {\n    \"schemas\": {\n";
  for (size_t i = 0; i < components; ++i) {
    out += fmt::format(
        "      \"C{}\": {{\n"
        "        \"type\": \"object\",\n"
        "        \"required\": [\"id\"],\n"
        "        \"properties\": {{\"id\": {{\"type\": \"string\"}}, "
        "\"count\": {{\"type\": \"integer\", \"minimum\": 0}}, "
        "\"next\": {}, \"peer\": {}, "
        "\"list\": {{\"type\": \"array\", \"items\": {}}}}}\n"
        "      }}{}\n",
        i, ref(i + 1), ref(i * 7 + 3), ref(i * 13 + 5),
        i + 1 < components ? "," : "");
  }
  out += "    }\n  }\n}\n";
  return out;
}

}  // namespace railvane::testing
