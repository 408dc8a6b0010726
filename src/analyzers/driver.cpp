// run_analysis: one request in, a validated map or a hard error out. The
// order of the steps is observable (which error wins, which diagnostics
// exist), so it is kept strictly.

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analyzers/analysis.h"
#include "analyzers/dependency_inference/custom_rules.h"
#include "analyzers/driver.h"
#include "analyzers/frameworks.h"
#include "analyzers/javascript/index.h"
#include "analyzers/manifests.h"
#include "analyzers/openapi/openapi.h"
#include "analyzers/parsing/parse.h"
#include "analyzers/python/index.h"
#include "analyzers/route_resolution.h"
#include "analyzers/route_scans.h"
#include "analyzers/text/pattern_warming.h"
#include "analyzers/walk/glob.h"
#include "analyzers/walk/walk.h"
#include "core/builder.h"
#include "core/diagnostic.h"
#include "core/exit_memory.h"
#include "core/fs_path.h"
#include "core/heap_pages.h"
#include "core/parallel.h"
#include "core/path.h"
#include "core/text.h"
#include "core/validate.h"

namespace railvane {

namespace {

namespace fs = std::filesystem;

Result<fs::path, AnalysisError> check_root(const fs::path& root) {
  std::error_code error;
  (void)fs::status(root, error);
  if (error) return unexpected(AnalysisError::RootMissing{root});
  fs::path canonical = fs::canonical(root, error);
  if (error) return unexpected(AnalysisError::RootUnresolvable{root, error});
  if (!fs::is_directory(canonical, error) || error) {
    return unexpected(AnalysisError::RootNotDirectory{canonical});
  }
  return canonical;
}

Status<AnalysisError> check_globs(std::string_view key,
                                  const std::vector<std::string>& globs) {
  for (const std::string& glob : globs) {
    if (std::optional<std::string> fault = glob_parse_error(glob)) {
      return unexpected(AnalysisError::InvalidGlob{std::string(key), glob,
                                                   std::move(*fault)});
    }
  }
  return Ok{};
}

Status<AnalysisError> check_all_globs(const RailvaneConfig& config) {
  if (auto s = check_globs("scan.exclude", config.scan.exclude); !s) return s;
  if (auto s = check_globs("map.include_routes", config.map.include_routes); !s)
    return s;
  if (auto s = check_globs("map.exclude_routes", config.map.exclude_routes); !s)
    return s;
  for (const DependencyRule& rule : config.dependency) {
    if (auto s = check_globs("dependency.path_globs", rule.path_globs); !s)
      return s;
  }
  return Ok{};
}

// What the walk and the module resolver leave once the indexes are built.
// The resolver reads the listings: it goes first.
struct WalkLeftovers {
  std::unique_ptr<DirectoryListings> listings;
  JsModuleIndexFeed js_feed;
  PyModuleIndexFeed py_feed;
  std::vector<fs::path> js_files;
  std::vector<fs::path> python_files;
};

// What the analysis no longer reads once the routes are resolved, and what
// the map's builder leaves behind: released (core/exit_memory.h) when the
// run ends.
struct Leftovers {
  std::shared_ptr<RouteRemains> remains;
  JsModuleIndex js_index;
  PyModuleIndex py_index;
  // What the workers read from the modules; it borrows the indexes.
  std::unique_ptr<RouteReadings> readings;
  SourceWalk sources;
  std::optional<ModelBuilder> builder;
};

}  // namespace

// The configured documents, then the command line's, sorted component by
// component with equal neighbours removed.
Result<std::vector<fs::path>, AnalysisError> openapi_document_list(
    const AnalysisRequest& request) {
  std::vector<fs::path> documents(request.config.openapi.begin(),
                                  request.config.openapi.end());
  documents.insert(documents.end(), request.openapi.begin(),
                   request.openapi.end());
  std::stable_sort(documents.begin(), documents.end(),
                   [](const fs::path& a, const fs::path& b) {
                     return compare_path_components(a, b) < 0;
                   });
  documents.erase(std::unique(documents.begin(), documents.end(),
                              [](const fs::path& a, const fs::path& b) {
                                return compare_path_components(a, b) == 0;
                              }),
                  documents.end());
  if (documents.size() > kMaxOpenApiDocuments) {
    return unexpected(AnalysisError::TooManyOpenApiDocuments{documents.size()});
  }
  return documents;
}

// An empty map gets the "no-routes" warning within the diagnostics budget.
void add_no_routes_warning(ApiMap& map) {
  std::vector<Diagnostic>& diagnostics = map.diagnostics;
  if (diagnostics.size() > ModelBuilder::kMaxDiagnostics - 1) {
    diagnostics.resize(ModelBuilder::kMaxDiagnostics - 1);
  }
  diagnostics.push_back(make_warning(
      "no-routes",
      "No supported API routes were found; verify the root, framework "
      "selection, and scan exclusions"));
  std::sort(diagnostics.begin(), diagnostics.end());
  diagnostics.erase(std::unique(diagnostics.begin(), diagnostics.end()),
                    diagnostics.end());
}

Result<ApiMap, AnalysisError> run_analysis(const AnalysisRequest& request) {
  // 1. Root.
  auto checked_root = check_root(request.root);
  if (!checked_root) return unexpected(std::move(checked_root).error());
  const fs::path root = std::move(checked_root).value();

  // 2. Every configured glob parses, before anything is opened.
  if (auto globs = check_all_globs(request.config); !globs) {
    return unexpected(std::move(globs).error());
  }

  // 3. OpenAPI documents, counted but not opened.
  auto documents = openapi_document_list(request);
  if (!documents) return unexpected(std::move(documents).error());

  // 4. Dependency rules, shared read-only by both indexes.
  auto compiled = CompiledDependencyRules::compile(request.config);
  if (!compiled)
    return unexpected(compiled_rules_error(std::move(compiled).error()));
  auto rules = std::make_shared<const CompiledDependencyRules>(
      std::move(compiled).value());

  // 5. Manifests and project name.
  Manifests manifests = read_manifests(root);

  // 6. Source walk. The module indexes read and parse each file as the
  // walk counts it; a failed walk drops what they began.
  // The module resolver answers from the directories the walk listed.
  auto listings = std::make_unique<DirectoryListings>();
  JsIndexOptions js_options;
  js_options.listings = listings.get();
  js_options.syntax_wanted = js_syntax_wanted(
      request.frameworks, manifests.package_json, manifests.python);
  // The JavaScript patterns are compiled ahead only for an index that
  // parses from the start; most others never parse.
  const bool js_parsed = js_options.syntax_wanted == nullptr;
  std::jthread index_warming =
      js_parsed ? warm_index_patterns() : std::jthread();
  JsModuleIndexFeed js_feed(root, rules, js_options);
  // One gate bounds the parses of both indexes.
  PyModuleIndexFeed py_feed(
      root, rules, {.gate = &js_feed.parse_gate(), .listings = listings.get()});
  const std::optional<GlobSet> scan_exclude =
      compile_glob_set(request.config.scan.exclude);
  auto walked = walk_sources(
      root, scan_exclude,
      [&](SourceKind kind, std::span<const fs::path> found,
          std::span<const uint64_t> sizes) {
        if (kind == SourceKind::Python) {
          py_feed.add(found, sizes);
        } else {
          js_feed.add(found);
        }
      },
      listings.get());
  if (!walked) return unexpected(std::move(walked).error());
  SourceWalk sources = std::move(walked).value();
  if (sources.js_files.empty()) index_warming.request_stop();
  const std::jthread warming = warm_patterns(
      js_parsed ? sources.js_files.size() : 0, sources.python_files.size());

  // 7. Module indexes.
  PyModuleIndex py_index = py_feed.finish(sources.python_files);
  JsModuleIndex js_index = js_feed.finish(sources.js_files);
  // The indexes are in place: the rest of the run adds little to each
  // worker's heap, and fills the huge pages those hold first. Nothing is
  // parsed any more: the idle workers give the parser's memory back to the
  // system while this thread finds the frameworks, and so does this one.
  end_huge_pages_for_worker_heaps();
  tidy_threads(&release_parser_memory);
  release_parser_memory();
  // The module resolvers' memos, the listings they answered from and the
  // walk's lists of paths are not read again: freed on a thread of their
  // own while the frameworks are found, their memory serves the route
  // analysis instead of adding to the run's peak.
  const std::jthread walk_freeing = free_apart(WalkLeftovers{
      std::move(listings), std::move(js_feed), std::move(py_feed),
      std::move(sources.js_files), std::move(sources.python_files)});

  // 8. Frameworks.
  std::set<Framework> frameworks =
      detect_frameworks(request.frameworks, js_index, py_index,
                        manifests.package_json, manifests.python);

  // 9. Model.
  ModelBuilder builder(manifests.project_name);
  if (manifests.project_name_chars > kProjectNameLimit) {
    builder.add_diagnostic(project_name_truncated_warning());
  }
  for (Diagnostic& d : manifests.diagnostics)
    builder.add_diagnostic(std::move(d));
  // A configured glob the pattern engine refused is applied nowhere.
  for (Diagnostic& d : refused_glob_warnings(
           "scan.exclude", request.config.scan.exclude, scan_exclude))
    builder.add_diagnostic(std::move(d));
  std::vector<std::string> path_globs;
  for (const DependencyRule& rule : request.config.dependency)
    path_globs.insert(path_globs.end(), rule.path_globs.begin(),
                      rule.path_globs.end());
  for (Diagnostic& d : refused_glob_warnings("dependency.path_globs",
                                             path_globs, rules->path_globs))
    builder.add_diagnostic(std::move(d));
  for (Diagnostic& d : sources.diagnostics)
    builder.add_diagnostic(std::move(d));
  for (const Diagnostic& d : js_index.diagnostics) builder.add_diagnostic(d);
  for (const Diagnostic& d : py_index.diagnostics) builder.add_diagnostic(d);

  // 10. Route analyzers; a framework is recorded before its analyzer runs.
  // They read only the indexes; the tables the routes are resolved with
  // are built alongside.
  for (Framework framework : frameworks)
    builder.add_framework(framework_names(framework).map_name);
  // The scans' workers end on `scans_ending` while the routes are resolved;
  // they read nothing of the indexes by then. What the run leaves goes to
  // `kept`, released only once they are gone.
  std::optional<Released<Leftovers>> kept;
  std::unique_ptr<RouteReadings> readings;
  std::jthread scans_ending;
  std::vector<RouteScan> scans = scan_framework_routes(
      frameworks, js_index, py_index, 0,
      [&] {
        readings =
            std::make_unique<RouteReadings>(ModuleIndexes{js_index, py_index});
        for (Framework framework : frameworks)
          readings->prepare(framework_names(framework).language);
      },
      &scans_ending);

  // OpenAPI documents, in sorted order; relative paths are joined to the
  // root, never to the current directory. Their operations are routes
  // after those of the code, filtered and merged the same way.
  for (const fs::path& document : *documents) {
    fs::path path = document.is_absolute() ? document : root / document;
    auto scan = scan_openapi_document(root, path);
    if (!scan) return unexpected(std::move(scan).error());
    builder.add_framework("openapi");
    scans.push_back(std::move(scan).value());
  }

  // 11. Routes. The indexes and what the routes left are not read again.
  std::shared_ptr<RouteRemains> remains = resolve_route_scans(
      std::move(scans), request.config.map, *readings, builder, 0);
  kept.emplace(Leftovers{std::move(remains), std::move(js_index),
                         std::move(py_index), std::move(readings),
                         std::move(sources), std::nullopt});

  // 12. Finish and validate.
  ApiMap map = std::move(builder).finish();
  (*kept)->builder.emplace(std::move(builder));
  if (map.endpoints.empty()) add_no_routes_warning(map);
  if (auto valid = validate_map(map); !valid) {
    return unexpected(AnalysisError::SafetyBudget{std::move(valid).error()});
  }
  return map;
}

}  // namespace railvane
