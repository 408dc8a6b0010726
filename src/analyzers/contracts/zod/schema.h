#pragma once
// Conversion of Zod schema expressions into map schemas, one route at a
// time, under a per-route budget.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/contracts/schema_budget.h"
#include "analyzers/contracts/zod/declarations.h"
#include "analyzers/contracts/zod/scan.h"
#include "analyzers/text/occurrences.h"
#include "analyzers/text/paren_index.h"
#include "core/model.h"

namespace railvane {

// Per-route budget.
inline constexpr uint64_t kZodMaxSteps = kSchemaMaxSteps;
inline constexpr size_t kZodMaxSchemas = kSchemaMaxSchemas;
inline constexpr size_t kZodMaxDepth = kSchemaMaxDepth;
inline constexpr size_t kZodMaxItems = kSchemaMaxItems;

// One `name: value` item of an object shape; `computed` for a key that is
// neither an identifier nor a string.
struct ZodObjectEntry {
  std::string_view name;
  std::string_view value;
  bool computed = false;
};

// What was read from each slice of source text, so a schema converted
// again (one that failed, or one reached under another key) is not scanned
// again: conversion calls are bounded, the text they read is not.
struct ZodTextReadings {
  using Slice = std::pair<const char*, size_t>;
  std::map<Slice, ZodChainSummary> chains;
  // Object shapes: the items with a ":" among the first 1000; absent when
  // the argument is not in braces.
  std::map<Slice, std::optional<std::vector<ZodObjectEntry>>> objects;
  // Array and union arguments: the first 1000 items.
  std::map<Slice, std::vector<std::string_view>> lists;

  // `source` indexes the module the expression is read in.
  const ZodChainSummary& chain(std::string_view expression,
                               const ZodSourceIndex& source);
  const std::optional<std::vector<ZodObjectEntry>>& object(
      std::string_view argument);
  const std::vector<std::string_view>& list(std::string_view argument);
};

// What was read from module sources, kept for all the routes of a run: a
// module's declarations and a schema's text are scanned once however many
// routes use them (and the modules' readings, once for every thread that
// shares them). Keyed by slices of the sources, which must outlive it.
struct ZodReadings {
  explicit ZodReadings(const JsModuleIndex& index,
                       const ZodSharedReadings* shared = nullptr)
      : declarations(index, shared) {}

  const ZodSourceIndex& source(const JsModule& module) const;

  ZodDeclarationFinder declarations;
  ZodTextReadings text;
};

// The conversion state of one route.
struct ZodSchemaContext : SchemaConversionState {
  explicit ZodSchemaContext(ZodReadings& shared) : readings(shared) {}

  ZodReadings& readings;
};

// Converts `text` (standing in `module`) under `key` and returns its schema
// id; absent when the budget stopped it or the text is malformed. Nested
// schemas are appended before their parent; every schema carries one call
// evidence at `location`.
std::optional<std::string> zod_expression_schema(
    ZodSchemaContext& context, const JsModule& module, std::string_view text,
    const std::string& key, std::optional<std::string> name,
    const std::optional<SourceLocation>& location);

}  // namespace railvane
