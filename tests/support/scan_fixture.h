#pragma once
// Test support shared by the Express and Next.js tests: index a fixture tree
// the way the driver does and write a RouteScan as JSON, one route per line,
// with paths relative to the tree so the text is stable across machines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "analyzers/express/express.h"
#include "analyzers/interface/route_scan.h"
#include "analyzers/javascript/index.h"
#include "core/json.h"
#include "core/path.h"
#include "support/golden.h"

namespace railvane::testing {

inline std::filesystem::path fixture_root(const std::string& name) {
  return std::filesystem::canonical(std::filesystem::path(RAILVANE_FIXTURES) /
                                    name);
}

// Every JavaScript or TypeScript file under `root`, sorted by path.
inline JsModuleIndex index_tree(const std::filesystem::path& root) {
  static const std::vector<std::string> kExtensions = {".js",  ".ts",  ".jsx",
                                                       ".tsx", ".mjs", ".cjs"};
  std::vector<std::filesystem::path> paths;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (std::find(kExtensions.begin(), kExtensions.end(), ext) !=
        kExtensions.end()) {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  JsIndexOptions options;
  options.threads = 2;
  return build_js_module_index(
      root, paths, std::make_shared<const CompiledDependencyRules>(), options);
}

inline std::string json_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

inline std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += json_text(items[i]);
  }
  return out + "]";
}

inline std::string json_location(const std::optional<SourceLocation>& loc) {
  if (!loc) return "null";
  EXPECT_EQ(loc->column, 1u) << loc->file;
  return json_text(loc->file + ":" + std::to_string(loc->line));
}

// The fields every route analyzer fills the same way are checked here
// instead of being written out.
inline std::string route_json(const DiscoveredRoute& route,
                              const std::filesystem::path& root) {
  const Endpoint& ep = route.endpoint;
  EXPECT_EQ(ep.id, endpoint_id(ep.method, ep.path));
  EXPECT_EQ(ep.path, normalize_route_path(ep.path));
  EXPECT_EQ(ep.display_path, ep.path);
  EXPECT_EQ(ep.district, district_key(ep.path));
  EXPECT_FALSE(ep.operation_id);
  EXPECT_TRUE(ep.tags.empty());
  EXPECT_FALSE(ep.spec_only);
  EXPECT_FALSE(ep.contract);
  EXPECT_EQ(ep.sources.size(), 1u);

  std::string out =
      "{\"method\": " + json_text(ep.method) +
      ", \"path\": " + json_text(ep.path) +
      ", \"framework\": " + json_text(ep.framework) +
      ", \"source\": " + json_location(ep.sources.at(0)) +
      ", \"handler_file\": " +
      json_text(route.handler_file.lexically_relative(root).generic_string()) +
      ", \"handler_symbols\": " + json_list(route.handler_symbols);
  if (!route.inline_handlers.empty()) {
    out += ", \"inline_handlers\": " + json_list(route.inline_handlers);
  }
  out += ", \"hints\": [";
  std::vector<DependencyHint> hints = route.dependency_hints;
  for (const std::string* name : middleware_run_names(route.middleware_runs)) {
    hints.push_back(express_middleware_hint(*name, route.middleware_source));
  }
  for (size_t i = 0; i < hints.size(); ++i) {
    const DependencyHint& hint = hints[i];
    EXPECT_EQ(hint.kind, DependencyKind::Middleware);
    EXPECT_EQ(hint.confidence, Confidence::Exact);
    EXPECT_FALSE(hint.pinned);
    EXPECT_TRUE(hint.packages.empty());
    EXPECT_EQ(hint.evidence.kind, EvidenceKind::Framework);
    if (i) out += ", ";
    out += "{\"name\": " + json_text(hint.name) +
           ", \"detail\": " + json_text(hint.evidence.detail) +
           ", \"source\": " + json_location(hint.evidence.source) + "}";
  }
  return out + "]}";
}

inline std::string scan_json(const RouteScan& scan,
                             const std::filesystem::path& root) {
  std::string out = "{\n  \"routes\": [";
  for (size_t i = 0; i < scan.routes.size(); ++i) {
    out += i ? ",\n    " : "\n    ";
    out += route_json(scan.routes[i], root);
  }
  out += scan.routes.empty() ? "],\n" : "\n  ],\n";
  out += "  \"diagnostics\": [";
  for (size_t i = 0; i < scan.diagnostics.size(); ++i) {
    const Diagnostic& d = scan.diagnostics[i];
    EXPECT_EQ(d.severity, Severity::Warning);
    out += i ? ",\n    " : "\n    ";
    out += "{\"code\": " + json_text(d.code) +
           ", \"message\": " + json_text(d.message) +
           ", \"source\": " + json_location(d.source) + "}";
  }
  out += scan.diagnostics.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// Scans the fixture tree `name` with `scan` (a route analyzer taking the root
// and the index) and compares the result with `name`.json beside the tree.
template <class Scan>
void expect_fixture(const std::string& name, Scan scan) {
  const std::filesystem::path root = fixture_root(name);
  const JsModuleIndex index = index_tree(root);
  expect_golden(scan_json(scan(root, index), root), root.string() + ".json");
}

// expect_fixture for each of `names` with `scan` (taking the root, the
// index and a thread count) on 1, 3 and 8 threads: the scan must not depend
// on the count.
template <class Scan>
void expect_fixtures_on_any_thread_count(
    std::initializer_list<const char*> names, Scan scan) {
  for (const char* name : names) {
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(std::string(name) + " on " + std::to_string(threads));
      expect_fixture(name, [&](const std::filesystem::path& root,
                               const JsModuleIndex& index) {
        return scan(root, index, threads);
      });
    }
  }
}

}  // namespace railvane::testing
