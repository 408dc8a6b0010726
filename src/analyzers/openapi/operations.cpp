#include "analyzers/openapi/operations.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "analyzers/contracts/openapi/operation_contract.h"
#include "analyzers/contracts/openapi/schemas.h"
#include "analyzers/openapi/path_items.h"
#include "core/path.h"
#include "core/text.h"

namespace railvane {

namespace {

constexpr std::array<std::string_view, 8> kOpenApiMethods = {
    "get", "post", "put", "patch", "delete", "options", "head", "trace"};

// The sorted, unique names of a security requirement list.
std::set<std::string> requirement_names(const JsonValue* requirements) {
  std::set<std::string> names;
  if (requirements == nullptr || !requirements->is_array()) return names;
  for (const JsonValue& entry : requirements->as_array()) {
    if (!entry.is_object()) continue;
    for (const JsonMember& m : entry.as_object()) names.insert(m.key);
  }
  return names;
}

SourceLocation operation_location(const OperationLocations& locations,
                                  std::string_view label,
                                  const std::string& path_key,
                                  std::string_view method) {
  auto found = locations.find({path_key, std::string(method)});
  return found != locations.end() ? found->second
                                  : SourceLocation{std::string(label), 1, 1};
}

SourceLocation member_location(const MemberLocations& members,
                               std::string_view label, const std::string& key) {
  auto found = members.find({key, std::string()});
  return found != members.end() ? found->second
                                : SourceLocation{std::string(label), 1, 1};
}

std::string entry_pointer(std::string_view key) {
  return "#/paths/" + escape_pointer_token(key);
}

// Where each component and each operation of the document is declared.
void note_declarations(const JsonValue& paths, std::string_view label,
                       const OperationLocations& operations,
                       const MemberLocations& components,
                       OpenApiDocumentState& state) {
  for (const auto& [key, location] : components) {
    if (key.second.empty()) continue;
    state.declarations.emplace(
        fmt::format("#/components/{}/{}", escape_pointer_token(key.first),
                    escape_pointer_token(key.second)),
        location);
  }
  for (const JsonMember& entry : paths.as_object()) {
    if (!entry.value.is_object()) continue;
    for (std::string_view method : kOpenApiMethods) {
      if (entry.value.find(method) == nullptr) continue;
      state.declarations.emplace(
          fmt::format("{}/{}", entry_pointer(entry.key), method),
          operation_location(operations, label, entry.key, method));
    }
  }
}

}  // namespace

void import_openapi_operations(const JsonValue& root, std::string_view label,
                               const DocumentLocations& locations,
                               ModelBuilder& builder) {
  const JsonValue* document_security = root.find("security");
  const JsonValue* paths = root.find("paths");
  if (paths == nullptr || !paths->is_object()) return;
  OpenApiDocumentState state;
  note_declarations(*paths, label, locations.operations, locations.components,
                    state);
  // Each schema once, in the order first converted; a later conversion
  // only fills in what a budget cut in an earlier one.
  std::vector<Schema> schemas;
  std::map<std::string, size_t, std::less<>> schema_index;
  for (const JsonMember& entry : paths->as_object()) {
    if (entry.key.substr(0, 2) == "x-") continue;
    const SourceLocation entry_at =
        member_location(locations.paths, label, entry.key);
    std::optional<Diagnostic> skipped;
    const std::optional<PathItem> resolved =
        resolve_path_item(root, entry.key, entry.value, entry_at, skipped);
    if (skipped) builder.add_diagnostic(std::move(*skipped));
    if (!resolved) continue;
    const JsonValue& item = *resolved->value;
    for (std::string_view method : kOpenApiMethods) {
      const JsonValue* operation = item.find(method);
      if (operation == nullptr || !operation->is_object()) continue;
      const std::string path = ensure_leading_slash(entry.key);
      const std::string upper = ascii_upper(method);
      Endpoint endpoint;
      endpoint.id = endpoint_id(upper, path);
      // An operation behind a reference stands where the reference led: in
      // another member of "paths", at its method key; elsewhere, at the key
      // that holds the reference.
      SourceLocation location =
          resolved->pointer == entry_pointer(entry.key)
              ? operation_location(locations.operations, label, entry.key,
                                   method)
          : resolved->target_key
              ? operation_location(locations.operations, label,
                                   *resolved->target_key, method)
              : entry_at;
      ContractResolution resolution =
          openapi_operation_contract(root, label, location, resolved->pointer,
                                     upper, item, *operation, &state);
      for (Schema& s : resolution.schemas) {
        auto [it, fresh] = schema_index.emplace(s.id, schemas.size());
        if (fresh) {
          schemas.push_back(std::move(s));
        } else {
          merge_openapi_schema(schemas[it->second], std::move(s), label);
        }
      }
      for (Diagnostic& d : resolution.diagnostics) {
        builder.add_diagnostic(std::move(d));
      }
      endpoint.method = upper;
      endpoint.path = path;
      endpoint.display_path = path;
      endpoint.district = district_key(path);
      endpoint.framework = "openapi";
      if (const JsonValue* id = operation->find("operationId");
          id && id->is_string()) {
        endpoint.operation_id = id->as_string();
      }
      if (const JsonValue* tags = operation->find("tags");
          tags && tags->is_array()) {
        for (const JsonValue& tag : tags->as_array()) {
          if (tag.is_string()) endpoint.tags.push_back(tag.as_string());
        }
      }
      endpoint.sources.push_back(location);
      endpoint.spec_only = true;
      endpoint.contract = std::move(resolution.contract);
      const std::string endpoint_key = endpoint.id;
      builder.add_endpoint(std::move(endpoint));

      const JsonValue* security = operation->find("security");
      if (security == nullptr) security = document_security;
      for (const std::string& name : requirement_names(security)) {
        Dependency dependency;
        dependency.id = dependency_id(DependencyKind::Middleware, name);
        dependency.name = name;
        dependency.kind = DependencyKind::Middleware;
        const std::string dependency_key = dependency.id;
        builder.add_dependency(std::move(dependency));
        Relation relation;
        relation.endpoint_id = endpoint_key;
        relation.dependency_id = dependency_key;
        relation.confidence = Confidence::Exact;
        relation.evidence.push_back(Evidence::make(
            EvidenceKind::OpenApi,
            fmt::format("OpenAPI security requirement: {}", name), location));
        builder.add_relation(std::move(relation));
      }
    }
  }
  for (Schema& s : schemas) builder.add_schema(std::move(s));
}

}  // namespace railvane
