/*
 * Scans a route path for braced names and gives each match a path parameter and a string schema
 * that share one id. Schemas go straight to the caller's list, while parameters wait in a local
 * one until the scan ends. Those whose names the contract does not yet declare in the path are
 * then moved into it.
 */
#include "analyzers/contracts/path_params.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "core/path.h"

namespace railvane {

namespace {

// Group 1: the name; group 2: the "?" (optional) and "*" (rest) modifiers.
const RE2& path_parameter_regex() {
  // The name stops at the first modifier or brace: "{id?}" gives "id" and "?", and "{}" does not
  // match.
  static const RE2 regex(R"(\{([^}?*]+)([?*]*)\})");
  return regex;
}

}  // namespace

void infer_path_parameters(Endpoint& endpoint, std::vector<Schema>& schemas) {
  std::optional<SourceLocation> source;
  if (!endpoint.sources.empty()) source = endpoint.sources.front();

  std::vector<Parameter> found;
  re2::StringPiece input(endpoint.path);
  re2::StringPiece name;
  re2::StringPiece modifiers;
  while (
      RE2::FindAndConsume(&input, path_parameter_regex(), &name, &modifiers)) {
    Parameter parameter;
    parameter.name = std::string(name);
    parameter.location = ParameterLocation::Path;
    parameter.required = modifiers.find('?') == re2::StringPiece::npos;
    parameter.schema_id =
        schema_id(fmt::format("{}:path:{}", endpoint.id, parameter.name));

    Schema schema;
    schema.id = parameter.schema_id;
    schema.name = parameter.name;
    schema.kind = SchemaKind::String;
    schema.nullable = false;
    schema.confidence = Confidence::Inferred;
    schema.evidence.push_back(Evidence::make(
        EvidenceKind::Heuristic,
        "Inferred from a normalized route path parameter", source));
    schemas.push_back(std::move(schema));
    found.push_back(std::move(parameter));
  }
  // Leaves before the contract is created, so a plain path does not gain an empty one.
  if (found.empty()) return;

  if (!endpoint.contract) {
    endpoint.contract.emplace();
    endpoint.contract->confidence = Confidence::Inferred;
  }
  Contract& contract = *endpoint.contract;
  auto& held = contract.request.parameters;
  // Names already declared in the path, looked up in constant time: a path
  // of many parameters must not cost their square.
  std::unordered_set<std::string> declared;
  for (const Parameter& p : held) {
    if (p.location == ParameterLocation::Path) declared.insert(p.name);
  }
  for (Parameter& parameter : found) {
    // The insert both tests and records the name, so "/{id}/x/{id}" adds "id" once and a declared
    // path parameter stays as it was. A query parameter called "id" does not block it.
    if (!declared.insert(parameter.name).second) continue;
    held.push_back(std::move(parameter));
    contract.confidence = Confidence::Inferred;
  }
  contract.evidence.push_back(Evidence::make(
      EvidenceKind::Heuristic,
      "Route path exposes one or more required parameters", source));
}

}  // namespace railvane
