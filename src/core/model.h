#pragma once
// The records of the API map. Plain values that refer to each other only by
// identifier text, so each can be copied, compared and sorted on its own.
//
// Field order matters twice: it is the derived order used by every sort and
// de-duplication (fields compared one after the other; texts by unsigned
// bytes, lists element-wise then by length, absent optional first, false
// first, enums in declared order) and it is the key order of the JSON form.
// std::string, std::vector, std::optional and bool already compare that way,
// so the defaulted operators below give exactly the derived order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace railvane {

enum class ParameterLocation : uint8_t { Path, Query, Header, Cookie };

enum class SchemaKind : uint8_t {
  Object,
  Array,
  String,
  Integer,
  Number,
  Boolean,
  Null,
  Union,
  Intersection,
  Unknown,
};

enum class LiteralKind : uint8_t { String, Integer, Number, Boolean, Null };

enum class DependencyKind : uint8_t {
  Middleware,
  Service,
  Datastore,
  External
};

// The names of the dependency kinds in enum order: value K is
// names[size_t(K)]. Lower case as the map document and the configuration
// write them; capitalised as the map shows them and as identifiers use them.
inline constexpr std::string_view kDependencyKindNames[] = {
    "middleware", "service", "datastore", "external"};
inline constexpr std::string_view kDependencyKindLabels[] = {
    "Middleware", "Service", "Datastore", "External"};

enum class Confidence : uint8_t { Inferred, Exact };

enum class EvidenceKind : uint8_t {
  Framework,
  Call,
  Import,
  Configuration,
  OpenApi,
  Heuristic,
};

enum class Severity : uint8_t { Info, Warning, Error };

struct SourceLocation {
  std::string file;     // root-relative, "/" separators
  uint32_t line = 0;    // 1-based
  uint32_t column = 0;  // 1-based

  friend auto operator<=>(const SourceLocation&,
                          const SourceLocation&) = default;
  friend bool operator==(const SourceLocation&,
                         const SourceLocation&) = default;
};

struct Evidence {
  EvidenceKind kind = EvidenceKind::Framework;
  std::string detail;
  std::optional<SourceLocation> source;

  // The record's constructor function (named `new` in the design notes,
  // which C++ reserves).
  static Evidence make(EvidenceKind kind, std::string_view detail,
                       std::optional<SourceLocation> source = std::nullopt);

  friend auto operator<=>(const Evidence&, const Evidence&) = default;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

struct Parameter {
  std::string name;
  ParameterLocation location = ParameterLocation::Path;
  bool required = false;
  std::string schema_id;

  friend auto operator<=>(const Parameter&, const Parameter&) = default;
  friend bool operator==(const Parameter&, const Parameter&) = default;
};

struct Content {
  std::string media_type;
  std::string schema_id;
  bool required = false;

  friend auto operator<=>(const Content&, const Content&) = default;
  friend bool operator==(const Content&, const Content&) = default;
};

struct Response {
  std::string status;  // as found or declared, e.g. "200", "4XX", "default"
  std::vector<Content> contents;  // empty for a response without body

  friend auto operator<=>(const Response&, const Response&) = default;
  friend bool operator==(const Response&, const Response&) = default;
};

struct Request {
  std::vector<Parameter> parameters;
  std::vector<Content> bodies;

  friend auto operator<=>(const Request&, const Request&) = default;
  friend bool operator==(const Request&, const Request&) = default;
};

struct Contract {
  Confidence confidence = Confidence::Inferred;
  Request request;
  std::vector<Response> responses;
  std::vector<Evidence> evidence;

  // Sorts parameters, bodies, responses and evidence and drops equal
  // neighbours. Cuts nothing; the contents of each response keep their order.
  void normalize();

  friend auto operator<=>(const Contract&, const Contract&) = default;
  friend bool operator==(const Contract&, const Contract&) = default;
};

struct SchemaProperty {
  std::string name;
  std::string schema_id;
  bool required = false;

  friend auto operator<=>(const SchemaProperty&,
                          const SchemaProperty&) = default;
  friend bool operator==(const SchemaProperty&,
                         const SchemaProperty&) = default;
};

struct Literal {
  LiteralKind kind = LiteralKind::String;
  std::string value;  // numbers, booleans and null held as text too

  friend auto operator<=>(const Literal&, const Literal&) = default;
  friend bool operator==(const Literal&, const Literal&) = default;
};

struct Constraints {
  std::optional<uint64_t> min_length;
  std::optional<uint64_t> max_length;
  std::optional<std::string> minimum;
  std::optional<std::string> maximum;
  std::optional<uint64_t> min_items;
  std::optional<uint64_t> max_items;
  std::optional<std::string> pattern;

  // True when no limit is present (a present zero counts as a limit).
  bool is_empty() const;

  friend auto operator<=>(const Constraints&, const Constraints&) = default;
  friend bool operator==(const Constraints&, const Constraints&) = default;
};

// Endpoint, Schema, Dependency and Relation live in maps by identifier and
// have no order of their own, only equality.

struct Schema {
  std::string id;
  std::optional<std::string> name;
  SchemaKind kind = SchemaKind::Unknown;
  std::optional<std::string> format;
  std::vector<SchemaProperty> properties;
  std::optional<std::string> items;   // schema id of the elements
  std::vector<std::string> variants;  // schema ids
  std::vector<Literal> enum_values;
  std::optional<Literal> const_value;
  Constraints constraints;
  bool nullable = false;
  Confidence confidence = Confidence::Inferred;
  std::vector<Evidence> evidence;

  friend bool operator==(const Schema&, const Schema&) = default;
};

struct Endpoint {
  std::string id;
  std::string method;
  std::string path;
  std::string display_path;
  std::string district;
  std::string framework;  // "next", "express", "fastapi" or "openapi"
  std::optional<std::string> operation_id;
  std::vector<std::string> tags;
  std::vector<SourceLocation> sources;
  bool spec_only = false;
  std::optional<Contract> contract;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct Dependency {
  std::string id;
  std::string name;
  DependencyKind kind = DependencyKind::Middleware;
  bool pinned = false;
  std::vector<std::string> packages;

  friend bool operator==(const Dependency&, const Dependency&) = default;
};

struct Relation {
  std::string endpoint_id;
  std::string dependency_id;
  Confidence confidence = Confidence::Inferred;
  std::vector<Evidence> evidence;

  friend bool operator==(const Relation&, const Relation&) = default;
};

struct Diagnostic {
  std::string code;  // kebab-case, e.g. "model-budget-truncated"
  Severity severity = Severity::Warning;
  std::string message;
  std::optional<SourceLocation> source;

  friend auto operator<=>(const Diagnostic&, const Diagnostic&) = default;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct Project {
  std::string name;
  std::string root = ".";
  std::vector<std::string> frameworks;

  friend bool operator==(const Project&, const Project&) = default;
};

struct ApiMap {
  uint32_t schema_version = 1;
  Project project;
  std::vector<Endpoint> endpoints;  // by path, method rank, method
  std::vector<Schema> schemas;      // by id; only those the contracts reach
  std::vector<Dependency> dependencies;  // by id
  std::vector<Relation> relations;       // by (endpoint_id, dependency_id)
  std::vector<Diagnostic> diagnostics;   // derived order, unique, <= 50000

  friend bool operator==(const ApiMap&, const ApiMap&) = default;
};

}  // namespace railvane
