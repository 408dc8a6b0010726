/*
 * Holds the table of diagnostic codes and a lookup by code that can run at compile time as well as
 * at run time. Each row pairs a code with its severity, which is a warning in every row, and a
 * one-line meaning. Nothing here builds or reports a diagnostic: the table only describes codes,
 * so a code used elsewhere gets its description only when a row spells it exactly the same. The
 * table is constant and lives for the whole program, so callers may keep pointers to its rows and
 * read them from several threads without locking.
 */
#pragma once
// Every diagnostic code a run can report, with its severity and what it
// means, in code order. The README's list of codes is written from this
// table (a test holds the two together).

#include <string_view>

#include "core/model.h"

namespace railvane {

// Both texts are views that own nothing, so a row must be built from text that outlives it. The
// rows of kDiagnosticCodes use string literals, which last until the program ends; a view of a
// temporary string would dangle.
struct DiagnosticCode {
  // The key of the lookup, compared byte for byte, so case and hyphens count.
  std::string_view code;
  Severity severity;
  std::string_view meaning;  // one line
};

// The array takes its size from its rows, so adding one needs no count to change. Codes are
// distinct and sorted by bytes: "next-parse" comes before "no-routes" because 'e' sorts before
// 'o'. The lookup does not rely on that order, but it does rely on distinct codes: of two equal
// ones it would find only the first. Being inline, the table is one object for the whole program,
// so a row has the same address in every file that includes it.
inline constexpr DiagnosticCode kDiagnosticCodes[] = {
    {"custom-rule-budget", Severity::Warning,
     "configured dependency matches stopped being indexed at their budget"},
    {"duplicate-route", Severity::Warning,
     "two declarations of one method and path were merged into one endpoint"},
    {"dynamic-dependency-call", Severity::Warning,
     "a computed member call could not be followed to a dependency"},
    {"express-context-budget", Severity::Warning,
     "Express router mounts stopped being expanded at their budget"},
    {"express-dynamic-mount", Severity::Warning,
     "an Express router mount with a computed path was skipped"},
    {"express-dynamic-path", Severity::Warning,
     "an Express route with a computed path was skipped"},
    {"express-unknown-receiver", Severity::Warning,
     "a route on a receiver that is no known app or router was skipped"},
    {"fastapi-call-budget", Severity::Warning,
     "malformed or oversized FastAPI calls stopped being scanned in a file"},
    {"fastapi-context-budget", Severity::Warning,
     "FastAPI router includes stopped being expanded at their budget"},
    {"fastapi-dynamic-methods", Severity::Warning,
     "an api_route with computed methods was skipped"},
    {"fastapi-dynamic-path", Severity::Warning,
     "a FastAPI route with a computed path was skipped"},
    {"fastapi-dynamic-prefix", Severity::Warning,
     "a router prefix the text does not fix was left out of the route paths"},
    {"fastapi-include-cycle", Severity::Warning,
     "a router that includes itself was expanded once"},
    {"fastapi-parse", Severity::Warning,
     "the parser reported syntax errors in a FastAPI file"},
    {"fastapi-unreached-router", Severity::Warning,
     "a router with routes that nothing includes keeps its own prefix"},
    {"fastapi-unresolved-router", Severity::Warning,
     "the router an include_router names could not be found"},
    {"glob-refused", Severity::Warning,
     "a configured glob over the pattern budget was not applied"},
    {"ignore-pattern-budget", Severity::Warning,
     "an ignore pattern over the pattern size budget was skipped"},
    {"ignore-rules-budget", Severity::Warning,
     "the rest of an ignore file over the rule budget was not applied"},
    {"javascript-call-graph-budget", Severity::Warning,
     "a JavaScript route's call graph was cut at its budget"},
    {"manifest-budget", Severity::Warning,
     "a manifest over its size budget was skipped"},
    {"manifest-parse", Severity::Warning, "package.json is not valid JSON"},
    {"manifest-read", Severity::Warning, "a manifest could not be inspected"},
    {"manifest-unsafe", Severity::Warning,
     "a manifest that is not a regular file was skipped"},
    {"model-budget-truncated", Severity::Warning,
     "the map reached an item budget and was truncated"},
    {"model-item-dropped", Severity::Warning,
     "a record with an over-long text was dropped from the map"},
    {"next-dynamic-matcher", Severity::Warning,
     "a Next.js middleware matcher is not a constant"},
    {"next-matcher-budget", Severity::Warning,
     "only the first Next.js middleware matchers were read"},
    {"next-no-method", Severity::Warning,
     "a Next.js route file exports no static HTTP method"},
    {"next-parse", Severity::Warning,
     "the parser reported syntax errors in a Next.js route file"},
    {"no-routes", Severity::Warning, "the map has no endpoints"},
    {"openapi-content-budget", Severity::Warning,
     "an OpenAPI operation's content types were truncated"},
    {"openapi-external-ref", Severity::Warning,
     "an OpenAPI $ref to another document was not resolved"},
    {"openapi-parameter-budget", Severity::Warning,
     "an OpenAPI operation's parameters were truncated"},
    {"openapi-path-item-skipped", Severity::Warning,
     "an OpenAPI path item that could not be read was skipped"},
    {"openapi-ref-cycle", Severity::Warning,
     "an OpenAPI $ref alias cycle was not expanded"},
    {"openapi-ref-depth", Severity::Warning,
     "an OpenAPI $ref chain exceeded the depth budget"},
    {"openapi-response-budget", Severity::Warning,
     "an OpenAPI operation's responses were truncated"},
    {"openapi-schema-count-budget", Severity::Warning,
     "an OpenAPI operation's schema expansion stopped at its schema budget"},
    {"openapi-schema-depth", Severity::Warning,
     "an OpenAPI schema expansion stopped at its depth budget"},
    {"openapi-schema-property-budget", Severity::Warning,
     "an OpenAPI schema's properties were truncated"},
    {"openapi-schema-variant-budget", Severity::Warning,
     "an OpenAPI schema's variants were truncated"},
    {"openapi-unresolved-ref", Severity::Warning,
     "a local OpenAPI $ref could not be resolved"},
    {"page-budget-truncated", Severity::Warning,
     "the page shows the first stations and lines of a map over its budgets"},
    {"project-name-truncated", Severity::Warning,
     "the project name was cut to its character budget"},
    {"python-call-graph-budget", Severity::Warning,
     "a Python route's call graph was cut at its budget"},
    {"python-syntax-depth", Severity::Warning,
     "deeply nested Python syntax stopped being traversed"},
    {"schema-analysis-budget", Severity::Warning,
     "a contract schema was cut at its analysis budget"},
    {"schema-runtime-transform", Severity::Warning,
     "Zod runtime transforms are not simulated"},
    {"schema-runtime-validator", Severity::Warning,
     "Pydantic runtime validators are not simulated"},
    {"source-budget", Severity::Warning,
     "a source file over its size budget was skipped"},
    {"source-discovery", Severity::Warning,
     "part of the source tree could not be walked"},
    {"source-read", Severity::Warning, "a source file could not be read"},
};

// The row of `code`, or null.
constexpr const DiagnosticCode* find_diagnostic_code(std::string_view code) {
  // Walks the rows from the top and stops at the first equal code; "no-routes" is found, while
  // "No-Routes" or "no-route" runs to the end. The row must be bound by reference: a copy would be
  // a local, and the address returned below would dangle.
  for (const DiagnosticCode& row : kDiagnosticCodes) {
    if (row.code == code) return &row;
  }
  // An unknown code is an ordinary result, so callers must test for null before they read the row.
  return nullptr;
}

}  // namespace railvane
