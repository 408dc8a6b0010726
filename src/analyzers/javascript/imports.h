#pragma once
// Imports, re-exports and alias assignments of a JavaScript or TypeScript
// module, read from its text with fixed patterns (so files with syntax
// errors give the same records).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/resolver.h"
#include "analyzers/text/line_index.h"

namespace railvane {

struct JsTextRecords {
  std::vector<ImportRecord> imports;  // by line, then specifier
  std::vector<JsReExport> reexports;  // by exported, target, imported
  std::vector<AliasRecord> aliases;   // by offset
};

// `lines` built from `text`; `function_spans` ascending by start, then end.
JsTextRecords extract_js_text_records(std::string_view text,
                                      const std::filesystem::path& root,
                                      const std::filesystem::path& path,
                                      const ModuleResolver& resolver,
                                      const LineIndex& lines,
                                      const std::vector<Span>& function_spans);

// The names an export list exports, `list` being the text between its
// braces: "b" for "a as b", "a" for "a" (after "type " prefixes). Pieces
// that give no simple identifiers give nothing.
std::vector<std::string> export_list_names(std::string_view list);

struct StarReexportMatch {
  size_t offset = 0;           // the "e" of "export"
  std::string_view specifier;  // as written, a slice of the text
};

// Every `export * from "x"` of `text`, in source order.
std::vector<StarReexportMatch> find_star_reexports(std::string_view text);

// For each offset (ascending), the narrowest span of `spans` (ascending by
// start, then end) that contains it, or none.
std::vector<std::optional<Span>> narrowest_enclosing_spans(
    const std::vector<Span>& spans, const std::vector<uint64_t>& offsets);

}  // namespace railvane
