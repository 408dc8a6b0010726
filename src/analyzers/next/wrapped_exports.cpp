#include "analyzers/next/wrapped_exports.h"

#include <algorithm>
#include <string>

#include "analyzers/javascript/index.h"
#include "analyzers/javascript/wrapped_handlers.h"
#include "analyzers/text/bracket_scan.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/windowed_search.h"

namespace railvane::next {

namespace {

// Given the source from the export on: group 1 is where the value starts.
const FixedRegex wrapped_export_regex{
    "valid wrapped method export regex",
    R"(^export\s+(?:const|let|var)\s+[A-Z]+\s*(?::[^=;]*)?=\s*([A-Za-z_$][\w$.]*)\s*\()",
    PatternFamily::JavaScript};

// The stretch of `rest` the export's pattern can read. Up to its "=" the
// match holds no "=" nor ";" (the annotation stops at either), so it reads
// no byte past the first of them; after the "=", a dotted name, white space
// and "(", so no byte past the first that none of those can be (see
// end_of_name_run). Matched on this stretch, a route file longer than a few
// pages takes the pattern's ASCII form unless the export itself holds text
// past ASCII.
std::string_view export_window(std::string_view rest) {
  const size_t stop = rest.find_first_of("=;");
  if (stop == std::string_view::npos) return rest;
  if (rest[stop] != '=') return rest.substr(0, stop + 1);
  const size_t end = end_of_name_run(rest, stop + 1);
  return rest.substr(0, std::min(rest.size(), end + 1));
}

template <class T>
void push_unique(std::vector<T>& list, const T& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(item);
  }
}

}  // namespace

void attach_wrapped_handler(const JsModule& module, const JsModuleIndex& index,
                            uint64_t export_offset, DiscoveredRoute& route) {
  const std::string_view source = module.source;
  if (export_offset >= source.size()) return;
  const std::string_view rest = source.substr(export_offset);
  auto m = wrapped_export_regex->match_prefix(export_window(rest));
  if (!m) return;
  const size_t value = m->groups[1].start;
  std::optional<size_t> close = find_closing_paren(rest, m->end() - 1);
  if (!close) return;
  std::optional<WrappedHandler> wrapped =
      read_wrapped_handler(rest.substr(value, *close + 1 - value));
  if (!wrapped) return;
  for (const std::string& symbol : wrapped->handler_symbols) {
    push_unique(route.handler_symbols, symbol);
  }
  const SourceLocation declared =
      route.endpoint.sources.empty() ? SourceLocation{module.display_path, 1, 1}
                                     : route.endpoint.sources.front();
  for (const std::string& wrapper : wrapped->wrappers) {
    if (!names_project_function(module, index, wrapper)) continue;
    push_unique(route.handler_symbols, wrapper);
    DependencyHint hint;
    const size_t dot = wrapper.rfind('.');
    hint.name = dot == std::string::npos ? wrapper : wrapper.substr(dot + 1);
    hint.evidence = Evidence::make(
        EvidenceKind::Framework,
        "Next.js route handler wrapped by '" + wrapper + "'", declared);
    hint.confidence = Confidence::Exact;
    hint.kind = DependencyKind::Middleware;
    route.dependency_hints.push_back(std::move(hint));
  }
}

}  // namespace railvane::next
