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

// Also fixes the order of routes within one path item: it follows this list, not the order of the
// method keys in the document.
constexpr std::array<std::string_view, 8> kOpenApiMethods = {
    "get", "post", "put", "patch", "delete", "options", "head", "trace"};

// The sorted, unique names of a security requirement list.
std::set<std::string> requirement_names(const JsonValue* requirements) {
  // Alternatives and combinations are flattened: [{a: []}, {a: [], b: []}] gives a and b. Scopes
  // are ignored.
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
  // An empty second part of the map key stands for the member itself, as opposed to something
  // below it.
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
    // Entries with an empty second part are the component groups, such as "schemas", and have no
    // pointer of the form built here.
    if (key.second.empty()) continue;
    state.declarations.emplace(
        fmt::format("#/components/{}/{}", escape_pointer_token(key.first),
                    escape_pointer_token(key.second)),
        location);
  }
  for (const JsonMember& entry : paths.as_object()) {
    // Works on the members as written: a path item behind a reference adds no operation here
    // unless method keys stand beside the reference.
    if (!entry.value.is_object()) continue;
    for (std::string_view method : kOpenApiMethods) {
      if (entry.value.find(method) == nullptr) continue;
      // A path "/users" with "get" is filed under "#/paths/~1users/get", because a slash inside a
      // JSON Pointer token is written "~1". emplace keeps the first location for a repeated
      // pointer.
      state.declarations.emplace(
          fmt::format("{}/{}", entry_pointer(entry.key), method),
          operation_location(operations, label, entry.key, method));
    }
  }
}

}  // namespace

RouteScan scan_openapi_operations(const JsonValue& root, std::string_view label,
                                  const DocumentLocations& locations) {
  RouteScan scan;
  const JsonValue* document_security = root.find("security");
  const JsonValue* paths = root.find("paths");
  if (paths == nullptr || !paths->is_object()) return scan;
  // One state for the whole document, passed to each contract conversion below, so it has to be
  // filled before the loop starts.
  OpenApiDocumentState state;
  note_declarations(*paths, label, locations.operations, locations.components,
                    state);
  // Each schema once, in the order first converted; a later conversion
  // only fills in what a budget cut in an earlier one.
  std::map<std::string, size_t, std::less<>> schema_index;
  for (const JsonMember& entry : paths->as_object()) {
    if (entry.key.substr(0, 2) == "x-") continue;
    const SourceLocation entry_at =
        member_location(locations.paths, label, entry.key);
    // Fresh for each member, so a warning from one path item cannot be reported again for the
    // next.
    std::optional<Diagnostic> skipped;
    const std::optional<PathItem> resolved =
        resolve_path_item(root, entry.key, entry.value, entry_at, skipped);
    if (skipped) scan.diagnostics.push_back(std::move(*skipped));
    if (!resolved) continue;
    // Points into `root`, which therefore has to stay unchanged during the walk.
    const JsonValue& item = *resolved->value;
    for (std::string_view method : kOpenApiMethods) {
      const JsonValue* operation = item.find(method);
      if (operation == nullptr || !operation->is_object()) continue;
      const std::string upper = ascii_upper(method);
      // An operation behind a reference stands where the reference led: in
      // another member of "paths", at its method key; elsewhere, at the key
      // that holds the reference.
      const SourceLocation location =
          resolved->pointer == entry_pointer(entry.key)
              ? operation_location(locations.operations, label, entry.key,
                                   method)
          : resolved->target_key
              ? operation_location(locations.operations, label,
                                   *resolved->target_key, method)
              : entry_at;
      DiscoveredRoute route;
      route.endpoint =
          route_endpoint(upper, ensure_leading_slash(entry.key), "openapi",
                         location, RoutePathForm::Declared);
      Endpoint& endpoint = route.endpoint;
      endpoint.spec_only = true;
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
      ContractResolution resolution =
          openapi_operation_contract(root, label, location, resolved->pointer,
                                     upper, item, *operation, &state);
      for (Schema& s : resolution.schemas) {
        // The size before insertion is the position the schema will take. With two schemas stored,
        // a new id maps to 2 and is pushed there; a known id leaves the map alone and is merged
        // into its stored entry.
        auto [it, fresh] = schema_index.emplace(s.id, scan.schemas.size());
        if (fresh) {
          scan.schemas.push_back(std::move(s));
        } else {
          merge_openapi_schema(scan.schemas[it->second], std::move(s), label);
        }
      }
      // The elements have been moved from, so they are dropped before the resolution goes into the
      // route.
      resolution.schemas.clear();
      route.resolution = std::move(resolution);

      const JsonValue* security = operation->find("security");
      // The document's list applies only when the operation has no "security" member. An empty
      // list on the operation is a value of its own: it yields no names and so switches the
      // document's requirements off.
      if (security == nullptr) security = document_security;
      // Names come sorted and unique from the set, so an operation gets one hint per name even
      // when several alternatives repeat it.
      for (const std::string& name : requirement_names(security)) {
        DependencyHint hint;
        hint.name = name;
        hint.kind = DependencyKind::Middleware;
        hint.confidence = Confidence::Exact;
        hint.evidence = Evidence::make(
            EvidenceKind::OpenApi,
            fmt::format("OpenAPI security requirement: {}", name), location);
        route.dependency_hints.push_back(std::move(hint));
      }
      scan.routes.push_back(std::move(route));
    }
  }
  return scan;
}

}  // namespace railvane
