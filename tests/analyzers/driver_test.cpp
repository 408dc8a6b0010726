/*
 * Runs the whole analysis on small trees built in temporary directories and compares the resulting
 * map or the hard error. A problem in a manifest becomes a diagnostic and the run goes on, whereas
 * a bad root, glob, document or budget ends it with one message. Several tests set up two faults
 * at once, since the error that wins shows which step ran first. Most successful runs are compared
 * as complete JSON text, so an unexpected diagnostic or framework fails them too. The last tests
 * cover the size limits of the map itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analyzers/analysis.h"
#include "analyzers/driver.h"
#include "analyzers/walk/glob.h"
#include "core/json_value.h"
#include "core/path.h"
#include "support/analysis.h"
#include "support/cpu_clock.h"

namespace railvane {
namespace {

using namespace railvane::testing;

// The smallest complete OpenAPI document: no operations. JSON is YAML too.
constexpr char kEmptyDocument[] =
    R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {}})";

// A failed run is reported with its message and yields an empty string, so the caller's comparison
// fails as well instead of reading a missing value.
std::string run_json(const AnalysisRequest& request) {
  auto map = run_analysis(request);
  EXPECT_TRUE(map.has_value()) << (map ? "" : map.error().message());
  return map ? pretty_json(*map) : std::string();
}

// The counterpart of run_json: a run that succeeds is the failure here and yields an empty
// message.
std::string run_error(const AnalysisRequest& request) {
  auto map = run_analysis(request);
  EXPECT_FALSE(map.has_value());
  return map ? std::string() : map.error().message();
}

TEST(RunAnalysis, EmptyRootIsTheNoRoutesDocument) {
  TempDir tmp;
  fs::path root = tmp.dir("empty-api");
  // The layout is spelled out in full to pin the field order, the indentation and the empty
  // arrays. The root appears as ".", so the text does not depend on where the temporary directory
  // lies.
  EXPECT_EQ(run_json(request_for(root)), R"({
  "schema_version": 1,
  "project": {
    "name": "empty-api",
    "root": ".",
    "frameworks": []
  },
  "endpoints": [],
  "dependencies": [],
  "relations": [],
  "diagnostics": [
    {
      "code": "no-routes",
      "severity": "warning",
      "message": "No supported API routes were found; verify the root, framework selection, and scan exclusions"
    }
  ]
})");
}

TEST(RunAnalysis, RootChecks) {
  TempDir tmp;
  fs::path missing = tmp.path() / "missing";
  // A path that does not exist cannot be resolved, so the message repeats it as it was given.
  EXPECT_EQ(run_error(request_for(missing)),
            "analysis root does not exist: " + missing.string());

  fs::path file = tmp.path() / "file.txt";
  write_file(file, "x");
  // The directory "sub" has to exist for ".." to be followed through it. The expected message
  // shows the resolved path, without "sub/..".
  fs::path via_dots = tmp.dir("sub") / ".." / "file.txt";
  EXPECT_EQ(
      run_error(request_for(via_dots)),
      "analysis root must be a directory: " + fs::canonical(file).string());

  // A link to a directory is followed; the name is the target's.
  fs::path real = tmp.dir("real-api");
  fs::create_directory_symlink(real, tmp.path() / "link");
  auto map = run_analysis(request_for(tmp.path() / "link"));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->project.name, "real-api");
}

TEST(RunAnalysis, ManifestFailures) {
  // The reasons are taken from the parser itself, so these cases check that the driver passes them
  // on and need no change when the parser's wording does.
  const std::string parse_error = "Could not parse package.json: " +
                                  parse_json("{\"name\": ").error().to_string();
  const std::string bom_error =
      "Could not parse package.json: " +
      parse_json("\xef\xbb\xbf{}").error().to_string();
  // One level more than the 128 that are accepted; the case with exactly 128 levels is further
  // down.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  const std::string deep_error =
      "Could not parse package.json: " + parse_json(deep).error().to_string();
  const std::string blank_error =
      "Could not parse package.json: " + parse_json(" \n").error().to_string();
  const std::string form_feed_error =
      "Could not parse package.json: " +
      parse_json("{\"name\": \"ff\"}\f").error().to_string();
  const std::string nbsp_error =
      "Could not parse package.json: " +
      parse_json("{\"name\": \"nb\"} \xc2\xa0").error().to_string();
  std::string exact = R"({"name": "big", "pad": ")";
  // The opening text has 24 bytes and the closing quote and brace take 2, so 1048550 bytes of
  // padding bring the file to exactly 1048576.
  exact += std::string(1048576 - exact.size() - 2, 'x');
  exact += "\"}";
  // Directories and links share this ending, while a FIFO gets a wording of its own.
  const std::string unsafe =
      ": manifests must be regular files, not links or directories";

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setup;
    std::string name;
    std::vector<Diagnostic> diagnostics;
  };
  // The fallback for the name is the directory name "proj", so a case that expects "proj" also
  // shows that nothing was taken from the manifest.
  const Case cases[] = {
      {"no manifests", [](const fs::path&) {}, "proj", {}},
      {"package.json is a directory",
       [](const fs::path& r) { fs::create_directory(r / "package.json"); },
       "proj",
       {warning("manifest-unsafe", "Skipped package.json" + unsafe,
                "package.json")}},
      {"package.json is a link to a valid manifest",
       [](const fs::path& r) {
         // The target is a valid manifest with a name of its own, so getting "proj" instead of
         // "linked" proves that the link was not followed.
         write_file(r / "real.json", R"({"name": "linked"})");
         fs::create_symlink(r / "real.json", r / "package.json");
       },
       "proj",
       {warning("manifest-unsafe", "Skipped package.json" + unsafe,
                "package.json")}},
      {"requirements.txt is a FIFO",
       [](const fs::path& r) { make_fifo(r / "requirements.txt"); },
       "proj",
       {warning("manifest-unsafe",
                "Skipped requirements.txt: manifests must be regular files, "
                "not FIFOs",
                "requirements.txt")}},
      {"pyproject.toml is a dangling link",
       [](const fs::path& r) {
         // A check that followed the link would find nothing and take the manifest for absent; the
         // warning requires looking at the link itself.
         fs::create_symlink(r / "nowhere", r / "pyproject.toml");
       },
       "proj",
       {warning("manifest-unsafe", "Skipped pyproject.toml" + unsafe,
                "pyproject.toml")}},
      {"package.json of exactly 1 MiB",
       [&](const fs::path& r) { write_file(r / "package.json", exact); },
       "big",
       {}},
      {"package.json one byte over 1 MiB",
       [&](const fs::path& r) { write_file(r / "package.json", exact + " "); },
       "proj",
       {warning("manifest-budget",
                "Skipped package.json: manifest exceeds the 1 MiB budget",
                "package.json")}},
      {"package.json that is not JSON",
       [](const fs::path& r) { write_file(r / "package.json", "{\"name\": "); },
       "proj",
       {warning("manifest-parse", parse_error, "package.json")}},
      {"empty package.json is not parsed",
       [](const fs::path& r) { write_file(r / "package.json", ""); },
       "proj",
       {}},
      {"package.json of white space only",
       [](const fs::path& r) { write_file(r / "package.json", " \n"); },
       "proj",
       {warning("manifest-parse", blank_error, "package.json")}},
      {"form feed after the value",
       [](const fs::path& r) {
         // JSON allows only space, tab, line feed and carriage return around a value, so a form
         // feed after it is trailing text and an error.
         write_file(r / "package.json", "{\"name\": \"ff\"}\f");
       },
       "proj",
       {warning("manifest-parse", form_feed_error, "package.json")}},
      {"no-break space after the value",
       [](const fs::path& r) {
         // A no-break space is white space in Unicode but not in JSON, so it is rejected after the
         // value in the same way.
         write_file(r / "package.json", "{\"name\": \"nb\"} \xc2\xa0");
       },
       "proj",
       {warning("manifest-parse", nbsp_error, "package.json")}},
      {"package.json behind a byte-order mark",
       [](const fs::path& r) {
         // The expected error comes from a shorter text behind the same mark, so the message must
         // depend on the mark and not on what follows it.
         write_file(r / "package.json", "\xef\xbb\xbf{\"name\": \"bom\"}");
       },
       "proj",
       {warning("manifest-parse", bom_error, "package.json")}},
      {"package.json nested 129 levels",
       [&](const fs::path& r) { write_file(r / "package.json", deep); },
       "proj",
       {warning("manifest-parse", deep_error, "package.json")}},
      {"package.json nested 128 levels, white space after it",
       [](const fs::path& r) {
         // The object is one level and the 127 arrays are the rest, which makes exactly 128. The
         // tail uses the four white space characters that JSON allows.
         write_file(r / "package.json",
                    "{\"name\": \"deep\", \"x\": " + std::string(127, '[') +
                        std::string(127, ']') + "}\r\n\t ");
       },
       "deep",
       {}},
      {"requirements.txt that is not UTF-8 (and names fastapi)",
       [](const fs::path& r) {
         // The first line would be enough to detect FastAPI, but the invalid byte makes the whole
         // file unreadable, so the expected framework list stays empty.
         write_file(r / "requirements.txt", "fastapi\n\xff\n");
       },
       "proj",
       {warning("manifest-read",
                "Could not read requirements.txt: invalid data",
                "requirements.txt")}},
      {"several problems come sorted",
       [](const fs::path& r) {
         // The faults are created in another order than they are reported: "manifest-read" sorts
         // before "manifest-unsafe". The "[]" in package.json is valid JSON without a name, so it
         // adds no warning.
         fs::create_directory(r / "pyproject.toml");
         // A lone lead byte of a two-byte sequence, so the text ends in the middle of a character.
         write_file(r / "requirements.txt", "\xc3");
         write_file(r / "package.json", "[]");
       },
       "proj",
       {warning("manifest-read",
                "Could not read requirements.txt: invalid data",
                "requirements.txt"),
        warning("manifest-unsafe", "Skipped pyproject.toml" + unsafe,
                "pyproject.toml")}},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps the files of one setup out of the next.
    TempDir tmp;
    fs::path root = tmp.dir("proj");
    c.setup(root);
    // The diagnostics of a case are those that come on top of the warning about missing routes,
    // which these trees without routes get as well.
    EXPECT_EQ(run_json(request_for(root)),
              pretty_json(empty_map(c.name, {}, c.diagnostics)))
        << c.what;
  }
}

TEST(RunAnalysis, ProjectName) {
  const std::string long_name = [] {
    std::string s;
    // Each character takes two bytes in UTF-8, so the name has 600 bytes, and a limit counted in
    // bytes would cut it at another place than one counted in characters.
    for (int i = 0; i < 300; ++i) s += "\xc3\xa9";  // 300 characters
    return s;
  }();
  const Diagnostic truncated =
      warning("project-name-truncated",
              "Project name was truncated to the supported 256-character limit",
              "package.json");
  struct Case {
    const char* what;
    std::string package_json;
    std::string name;
    std::vector<Diagnostic> diagnostics;
  };
  // A name with visible text is kept with its blanks, while one made of white space alone falls
  // back to the directory name. In the length cases, 512 bytes are 256 two-byte characters: that
  // many pass without a warning, and 300 are cut down to them.
  const Case cases[] = {
      {"name with blanks around it",
       R"({"name": "  My API\t"})",
       "  My API\t",
       {}},
      {"name of blanks only", R"({"name": " \u00a0\u2003 "})", "proj", {}},
      // White space is Unicode White_Space: NEL is, ZERO WIDTH SPACE is not.
      {"name of a next-line character only",
       R"({"name": "\u0085"})",
       "proj",
       {}},
      {"name of a zero width space",
       R"({"name": "\u200b"})",
       "\xe2\x80\x8b",
       {}},
      {"empty object", "{}", "proj", {}},
      {"name that is not a string", R"({"name": 7})", "proj", {}},
      {"top level that is not an object", R"(["name"])", "proj", {}},
      {"repeated name: the last counts",
       R"({"name": "a", "name": "b"})",
       "b",
       {}},
      {"300 characters",
       "{\"name\": \"" + long_name + "\"}",
       long_name.substr(0, 512),
       {truncated}},
      {"exactly 256 characters",
       "{\"name\": \"" + long_name.substr(0, 512) + "\"}",
       long_name.substr(0, 512),
       {}},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    fs::path root = tmp.dir("proj");
    write_file(root / "package.json", c.package_json);
    EXPECT_EQ(run_json(request_for(root)),
              pretty_json(empty_map(c.name, {}, c.diagnostics)))
        << c.what;
  }
}

TEST(RunAnalysis, ProjectNameFromARootThatIsNotText) {
  TempDir tmp;
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  fs::path root = tmp.dir(
      "a\xff"
      "b");
  // The directory name is not valid UTF-8 and there is no manifest to name the project, so the
  // fixed name "api" is used.
  EXPECT_EQ(run_json(request_for(root)), pretty_json(empty_map("api", {}, {})));
}

TEST(RunAnalysis, FrameworkDetection) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Framework> requested;
    std::vector<std::string> frameworks;
    // The default lets the cases without such diagnostics leave this field out.
    std::vector<Diagnostic> diagnostics = {};  // the analyzers' own
  };
  // Auto takes its evidence from manifests, source text or file layout, one kind per case. An
  // explicit choice replaces detection: Express is reported although the tree points to Next, and
  // no warning about the route file appears. Two explicit choices come out in a fixed order,
  // whatever order they were requested in.
  const Case cases[] = {
      {"next by package.json",
       {{"package.json", R"({"dependencies": {"next": "14"}})"}},
       {Framework::Auto},
       {"next"}},
      {"express by package.json",
       {{"package.json", R"({"dependencies": {"express": "4"}})"}},
       {Framework::Auto},
       {"express"}},
      {"fastapi by requirements.txt",
       {{"requirements.txt", "FastAPI>=0.100\n"}},
       {Framework::Auto},
       {"fastapi"}},
      {"fastapi by pyproject.toml",
       {{"pyproject.toml", "[project]\ndependencies = [\"fastapi-users\"]\n"}},
       {Framework::Auto},
       {"fastapi"}},
      {"express by source text",
       {{"src/server.js", "const app = express();\n"}},
       {Framework::Auto},
       {"express"}},
      {"next by an App Router file",
       {{"src/app/users/route.ts", "export const dynamic = 'force-static';\n"}},
       {Framework::Auto},
       {"next"},
       {warning("next-no-method",
                "No static HTTP method export found in src/app/users/route.ts",
                "src/app/users/route.ts")}},
      {"no framework",
       {{"lib/util.js", "module.exports = 1;\n"}},
       {Framework::Auto},
       {}},
      {"explicit express despite next everywhere",
       {{"package.json", R"({"dependencies": {"next": "14"}})"},
        {"app/users/route.ts", "export const x = 1;\n"}},
       {Framework::Express},
       {"express"}},
      {"explicit choices in enum order",
       {},
       {Framework::FastApi, Framework::Next},
       {"fastapi", "next"}},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    fs::path root = tmp.dir("proj");
    for (const auto& [file, text] : c.files) write_file(root / file, text);
    AnalysisRequest request = request_for(root);
    request.frameworks = c.requested;
    EXPECT_EQ(run_json(request),
              pretty_json(empty_map("proj", c.frameworks, c.diagnostics)))
        << c.what;
  }
}

TEST(RunAnalysis, ScanExcludeHidesSourcesFromDetection) {
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  write_file(root / "src/generated/server.js", "const app = express();\n");
  AnalysisRequest request = request_for(root);
  request.config.scan.exclude = {"**/generated/**"};
  EXPECT_EQ(run_json(request), pretty_json(empty_map("proj", {}, {})));
  // A pattern written with backslashes must hide the same file, src/generated/server.js, as one
  // written with slashes.
  request.config.scan.exclude = {"src\\generated\\*"};  // backslashes
  EXPECT_EQ(run_json(request), pretty_json(empty_map("proj", {}, {})));
  // The control run: with the exclusion gone the same tree yields Express, so the empty results
  // above were due to the patterns.
  request.config.scan.exclude.clear();
  EXPECT_EQ(run_json(request), pretty_json(empty_map("proj", {"express"}, {})));
}

TEST(RunAnalysis, GlobErrorsNameTheFirstPlace) {
  struct Case {
    const char* what;
    std::function<void(RailvaneConfig&)> configure;
    std::string message;
  };
  // The glob parser supplies the reason, and the cases add the name of the setting and the pattern
  // in front of it. Dereferencing relies on the pattern being invalid.
  const std::string fault = *glob_parse_error("src/[a");
  auto rule = [](std::vector<std::string> globs) {
    DependencyRule r;
    r.name = "Db";
    r.kind = DependencyKind::Datastore;
    r.path_globs = std::move(globs);
    return r;
  };
  const Case cases[] = {
      {"scan.exclude",
       [](RailvaneConfig& c) {
         // The valid pattern in front shows that the message quotes the one that failed and not
         // simply the first in the list.
         c.scan.exclude = {"ok/**", "src/[a"};
       },
       "invalid scan.exclude glob 'src/[a': " + fault},
      {"map.include_routes",
       [](RailvaneConfig& c) { c.map.include_routes = {"src/[a"}; },
       "invalid map.include_routes glob 'src/[a': " + fault},
      {"map.exclude_routes",
       [](RailvaneConfig& c) { c.map.exclude_routes = {"src/[a"}; },
       "invalid map.exclude_routes glob 'src/[a': " + fault},
      {"dependency.path_globs",
       [&](RailvaneConfig& c) {
         // The fault sits in the second rule, so the check has to go through the globs of every
         // rule until one fails.
         c.dependency = {rule({"ok/*"}), rule({"src/[a"})};
       },
       "invalid dependency.path_globs glob 'src/[a': " + fault},
      {"scan.exclude before map.exclude_routes",
       [](RailvaneConfig& c) {
         // Both settings are invalid, and the one assigned last is reported: the order of the
         // checks decides, not the order of assignment.
         c.map.exclude_routes = {"{a"};
         c.scan.exclude = {"src/[a"};
       },
       "invalid scan.exclude glob 'src/[a': " + fault},
      {"globs before the document count",
       [](RailvaneConfig& c) {
         // These 65 entries are one more than the limit and would be an error of their own, but
         // the bad glob is found first.
         for (int i = 0; i < 65; ++i) c.openapi.push_back(std::to_string(i));
         c.map.include_routes = {"src/[a"};
       },
       "invalid map.include_routes glob 'src/[a': " + fault},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    AnalysisRequest request = request_for(tmp.dir("proj"));
    c.configure(request.config);
    EXPECT_EQ(run_error(request), c.message) << c.what;
  }
}

// Which hard error wins shows the order of the steps: root, globs, the
// document count, the walk, and only then the documents themselves.
TEST(RunAnalysis, HardErrorsComeInStepOrder) {
  const std::string fault = *glob_parse_error("src/[a");
  // The total is 512 MiB plus one byte: 512 * 1048576 + 1 = 536870913.
  const std::string budget =
      "workspace source budget exceeded at 1 files and 536870913 bytes; "
      "limits are 100000 files and 512 MiB (use scan.exclude to narrow the "
      "root)";
  DependencyRule bad_rule;
  bad_rule.name = "Db";
  bad_rule.kind = DependencyKind::Datastore;
  bad_rule.path_globs = {"src/[a"};
  // The names "0" to "64" are all different, since repeated documents are dropped from the list
  // before they are counted.
  auto too_many = [](RailvaneConfig& c) {
    for (int i = 0; i < 65; ++i) c.openapi.push_back(std::to_string(i));
  };
  struct Case {
    const char* what;
    // Besides choosing the root, this may create files under the temporary directory, so it has to
    // be called before the analysis starts.
    std::function<fs::path(const fs::path&)> root;  // from the temp dir
    std::function<void(RailvaneConfig&)> configure;
    std::string message;  // with {root} for the root as given
  };
  const Case cases[] = {
      {"a missing root before a bad glob",
       [](const fs::path& t) { return t / "missing"; },
       [](RailvaneConfig& c) { c.scan.exclude = {"src/[a"}; },
       "analysis root does not exist: {root}"},
      {"a file as root before a bad glob",
       [](const fs::path& t) {
         write_file(t / "file.txt", "x");
         return t / "file.txt";
       },
       [](RailvaneConfig& c) { c.map.exclude_routes = {"src/[a"}; },
       "analysis root must be a directory: {root}"},
      {"a bad rule glob before the document count",
       [](const fs::path& t) { return t; },
       [&](RailvaneConfig& c) {
         too_many(c);
         c.dependency = {bad_rule};
       },
       "invalid dependency.path_globs glob 'src/[a': " + fault},
      {"the document count before the walk",
       [](const fs::path& t) {
         // This file alone is over the source budget, so the walk would fail; getting the message
         // about the document count means that the walk had not come to it yet.
         make_sparse(t / "src/big.js", 536870913);
         return t;
       },
       too_many,
       "no more than 64 OpenAPI documents can be analyzed at once "
       "(received 65)"},
      {"the walk before any document is opened",
       [](const fs::path& t) {
         // Now the document list is short enough but names a file that does not exist. The budget
         // error shows that the walk finishes before documents are opened.
         make_sparse(t / "src/big.js", 536870913);
         return t;
       },
       [](RailvaneConfig& c) { c.openapi = {"missing.yaml"}; }, budget},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    // The base is canonical because the error for a file as root prints the resolved path; a
    // temporary directory reached through a link would otherwise give another text.
    fs::path root = c.root(fs::canonical(tmp.path()));
    AnalysisRequest request = request_for(root);
    c.configure(request.config);
    std::string expected = c.message;
    // Only the messages about the root hold the placeholder, so the search may find nothing and
    // must be checked before replacing.
    if (size_t at = expected.find("{root}"); at != std::string::npos) {
      expected.replace(at, 6, root.string());
    }
    EXPECT_EQ(run_error(request), expected) << c.what;
  }
}

TEST(RunAnalysis, OpenApiDocumentCount) {
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  AnalysisRequest request = request_for(root);
  for (int i = 0; i < 64; ++i) {
    std::string name = "docs/d" + std::to_string(i) + ".yaml";
    write_file(root / name, kEmptyDocument);
    // These come from the config, while the entries added below come from the request itself; the
    // two lists are merged before counting.
    request.config.openapi.push_back(name);
  }
  // The same document again, with a doubled separator: still 64.
  request.openapi.push_back("docs//d0.yaml");
  // A FIFO manifest would block a reader: the count fails before any
  // manifest is read.
  make_fifo(root / "package.json");
  // The run succeeds with 64 documents, and the FIFO only gives a warning. The frameworks list
  // names "openapi" although the documents have no operations.
  EXPECT_EQ(run_json(request),
            pretty_json(empty_map(
                "proj", {"openapi"},
                {warning("manifest-unsafe",
                         "Skipped package.json: manifests must be regular "
                         "files, not FIFOs",
                         "package.json")})));

  // The absolute path of a listed document is another entry.
  request.openapi.push_back(root / "docs/d1.yaml");
  // Entries are compared as paths and not by the file they lead to, so docs/d1.yaml counts twice
  // and the total becomes 65.
  EXPECT_EQ(run_error(request),
            "no more than 64 OpenAPI documents can be analyzed at once "
            "(received 65)");
}

TEST(RunAnalysis, OpenApiDocumentFailures) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> documents;
    std::string message;  // with {root} for the canonical root
  };
  // System errors are expected in the platform's own wording. For the name with a NUL inside, a
  // valid api.yaml is present, so cutting the name at the NUL would open that file instead of
  // failing.
  const Case cases[] = {
      {"missing",
       [](const fs::path&) {},
       {"missing.yaml"},
       "failed to read OpenAPI document {root}/missing.yaml: " +
           std::make_error_code(std::errc::no_such_file_or_directory)
               .message()},
      {"outside the root",
       [](const fs::path& r) { write_file(r / "../outside.yaml", "x"); },
       {"../outside.yaml"},
       "OpenAPI document resolves outside the analysis root: "
       "{root}/../outside.yaml"},
      {"a link that leads outside",
       [](const fs::path& r) {
         // The link itself lies in the root, but its target does not: the place it leads to is
         // what counts, while the message names the link.
         write_file(r / "../outside.yaml", "x");
         fs::create_symlink(r / "../outside.yaml", r / "api.yaml");
       },
       {"api.yaml"},
       "OpenAPI document resolves outside the analysis root: {root}/api.yaml"},
      {"a directory",
       [](const fs::path& r) { fs::create_directories(r / "api"); },
       {"api"},
       "OpenAPI document must be a regular file: {root}/api"},
      {"a FIFO",
       [](const fs::path& r) { make_fifo(r / "api.yaml"); },
       {"api.yaml"},
       "OpenAPI document must be a regular file: {root}/api.yaml"},
      {"one byte over 16 MiB",
       [](const fs::path& r) { make_sparse(r / "api.json", 16777217); },
       {"api.json"},
       "OpenAPI document exceeds the 16 MiB input budget: {root}/api.json"},
      {"not UTF-8",
       [](const fs::path& r) {
         // The byte 0xff cannot occur in UTF-8, so the document fails while being read and does
         // not reach the JSON parser.
         write_file(r / "api.json", "{\"a\": \"\xff\"}");
       },
       {"api.json"},
       "failed to read OpenAPI document {root}/api.json: stream did not "
       "contain valid UTF-8"},
      {"a NUL inside the name",
       [](const fs::path& r) { write_file(r / "api.yaml", kEmptyDocument); },
       {std::string("api.yaml\0.json", 13)},
       "failed to read OpenAPI document {root}/" +
           std::string("api.yaml\0.json", 13) + ": " +
           std::make_error_code(std::errc::invalid_argument).message()},
      {"the first failing document ends the run",
       [](const fs::path& r) {
         // This document is valid, so the error can only come from the other one: a good document
         // does not make up for a bad one.
         write_file(r / "b.yaml", kEmptyDocument);
         fs::create_directories(r / "a.yaml");
       },
       {"b.yaml", "a.yaml"},
       "OpenAPI document must be a regular file: {root}/a.yaml"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    fs::path root = tmp.dir("proj");
    c.setup(root);
    AnalysisRequest request = request_for(root);
    for (const std::string& d : c.documents) request.openapi.push_back(d);
    std::string expected = c.message;
    // Every message of this table holds the placeholder, so the position is used unchecked; a new
    // case without it would make replace throw.
    expected.replace(expected.find("{root}"), 6, fs::canonical(root).string());
    EXPECT_EQ(run_error(request), expected) << c.what;
  }
}

TEST(RunAnalysis, ReadableDocumentsAreAccepted) {
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  std::string exact = kEmptyDocument;
  // The padding brings the file to 16 * 1048576 = 16777216 bytes, the largest size that is
  // accepted, and stays valid because JSON allows white space after the value.
  exact.resize(16777216, ' ');  // white space up to the 16 MiB budget
  write_file(root / "exact.json", exact);
  write_file(root / "api/real.yaml", kEmptyDocument);
  fs::create_symlink(root / "api/real.yaml", root / "linked.yaml");
  AnalysisRequest request = request_for(root);
  // The link and its target are both listed, one relative and one absolute. Links are fine for
  // documents as long as they stay inside the root, unlike links for manifests.
  request.openapi = {"exact.json", "linked.yaml", root / "api/real.yaml"};
  EXPECT_EQ(run_json(request), pretty_json(empty_map("proj", {"openapi"}, {})));
}

TEST(RunAnalysis, FifoSourceDoesNotHang) {
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
  // Both names look like source files, so the walk has to skip them by file type and without a
  // warning.
  make_fifo(root / "src/server.js");
  make_fifo(root / "main.py");
  EXPECT_EQ(run_json(request_for(root)),
            pretty_json(empty_map("proj", {}, {})));
}

TEST(RunAnalysis, WorkspaceBudgetEndsTheRun) {
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  make_sparse(root / "src/a.js", 536870912);  // exactly the budget
  // The limit is inclusive: a total of exactly 512 MiB still passes.
  EXPECT_TRUE(run_analysis(request_for(root)).has_value());
  // One more byte in another language goes over the limit, which shows that JavaScript and Python
  // sources share one budget.
  make_sparse(root / "src/b.py", 1);
  EXPECT_EQ(run_error(request_for(root)),
            "workspace source budget exceeded at 2 files and 536870913 bytes; "
            "limits are 100000 files and 512 MiB (use scan.exclude to narrow "
            "the root)");
}

TEST(RunAnalysis, WorkspaceBudgetAfterFilesWereHandedToTheIndex) {
  // Sources in many directories before the one over the budget: the index
  // has begun on them when the walk fails, and the run ends all the same.
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  // Each file holds 18 bytes, so the 40 of them add 720 to the 536870912 of the big one, which
  // gives the 536871632 in the message.
  for (int i = 0; i < 40; ++i)
    tmp.write(root / fmt::format("a{:02}/m.js", i), "app.get('/x', h);\n");
  // The directory "z" sorts after "a00" to "a39", which puts the oversized total at the end of an
  // ordered walk.
  make_sparse(root / "z/big.js", 536870912);
  EXPECT_EQ(run_error(request_for(root)),
            "workspace source budget exceeded at 41 files and 536871632 "
            "bytes; limits are 100000 files and 512 MiB (use scan.exclude to "
            "narrow the root)");
}

TEST(RunAnalysis, OversizedRouteIsDroppedWithAWarning) {
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  // The leading slash counts too, so the path is one character over the limit of 2048.
  const std::string path = "/" + std::string(2048, 'a');  // 2049 characters
  write_file(root / "src/server.js",
             "const express = require('express');\nconst app = express();\n"
             "app.get('" +
                 path +
                 "', (req, res) => res.send('ok'));\n"
                 "app.get('/ok', (req, res) => res.send('ok'));\n");
  AnalysisRequest request = request_for(root);
  request.frameworks = {Framework::Express};
  auto map = run_analysis(request);
  ASSERT_TRUE(map.has_value()) << map.error().message();
  // Only the oversized route is lost; the one after it in the same file is kept. Since an endpoint
  // remains, there is no warning about missing routes beside the one below.
  ASSERT_EQ(map->endpoints.size(), 1u);
  EXPECT_EQ(map->endpoints[0].path, "/ok");
  ASSERT_EQ(map->diagnostics.size(), 1u);
  const Diagnostic& d = map->diagnostics[0];
  EXPECT_EQ(d.code, "model-item-dropped");
  // Just the end of the message is pinned, with the actual length and the limit.
  EXPECT_THAT(d.message,
              ::testing::EndsWith(": endpoint path exceeds the supported text "
                                  "budget (2049 > 2048)"));
  ASSERT_TRUE(d.source.has_value());
  EXPECT_EQ(d.source->file, "src/server.js");
  EXPECT_EQ(d.source->line, 3u);
}

TEST(OpenApiDocumentList, SortsComponentWiseAndDropsRepeats) {
  // None of these paths is created, so the list has to be built from their text alone.
  AnalysisRequest request = new_analysis_request("/r");
  request.config.openapi = {"b/a.yaml", "a-b.yaml", "./x.yaml"};
  request.openapi = {"b//a.yaml", "a/z.yaml", "/abs/a.yaml", "b/./a.yaml"};
  auto list = openapi_document_list(request);
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> texts;
  for (const fs::path& p : *list) texts.push_back(p.string());
  // Comparing by component puts "a/z.yaml" before "a-b.yaml", because "a" is a prefix of
  // "a-b.yaml"; plain byte order would put "-" before "/" and reverse them. The three spellings of
  // b/a.yaml leave one entry, while the leading dot of "./x.yaml" stays.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"/abs/a.yaml", "./x.yaml", "a/z.yaml",
                                      "a-b.yaml", "b/a.yaml"}));
}

TEST(AddNoRoutesWarning, KeepsTheTotalWithinTheBudget) {
  ApiMap map;
  for (int i = 0; i < 50000; ++i) {
    // Padding to five digits makes text order equal to number order, so the list starts out
    // sorted.
    map.diagnostics.push_back(
        warning(fmt::format("c{:05}", i), "m"));  // "c" sorts before "no-"
  }
  add_no_routes_warning(map);
  // The list was already full, so the new warning pushes out the last entry, c49999, and the total
  // stays at 50000.
  ASSERT_EQ(map.diagnostics.size(), 50000u);
  EXPECT_EQ(map.diagnostics[49998].code, "c49998");
  EXPECT_EQ(map.diagnostics[49999], no_routes());
  EXPECT_TRUE(std::is_sorted(map.diagnostics.begin(), map.diagnostics.end()));

  ApiMap twice;
  add_no_routes_warning(twice);
  add_no_routes_warning(twice);
  // Adding the warning again changes nothing, so callers need not check whether it is already
  // there.
  EXPECT_EQ(twice.diagnostics, std::vector<Diagnostic>{no_routes()});
}

// 5,000 interleaved use()/get() pairs: route i sits behind m0..mi, 12.5
// million route-middleware pairs of which the relation budget keeps the
// first 100,000 in route order (paths in byte order), names in byte order.
TEST(InterleavedMiddleware, KeepsTheFirstRelationsInBoundedTime) {
  constexpr int kPairs = 5000;
  TempDir tmp;
  fs::path root = tmp.dir("proj");
  std::string source =
      "const express = require('express');\nconst app = express();\n";
  for (int i = 0; i < kPairs; ++i) {
    // Each pair shares one line after the two declarations, so route i and the middleware mi are
    // both on line i + 3.
    source += fmt::format("app.use(m{0}); app.get('/i{0}', h);\n", i);
  }
  write_file(root / "server.js", source);
  AnalysisRequest request = request_for(root);
  request.frameworks = {Framework::Express};

  // The clock starts after the source has been built and written, so only the analysis counts
  // towards the limit.
  const auto start = testing::CpuClock::now();
  auto map = run_analysis(request);
  const auto seconds =
      std::chrono::duration<double>(testing::CpuClock::now() - start).count();
  ASSERT_TRUE(map.has_value()) << map.error().message();
  EXPECT_LT(seconds, 60.0);  // hint by hint: minutes and gigabytes

  std::map<std::string, int> index_of;  // endpoint id -> i of "/i<i>"
  std::vector<std::pair<std::string, std::string>> paths;  // path, id
  for (const Endpoint& ep : map->endpoints) {
    // Relations refer to endpoints by id alone, so this map leads back to the route number, read
    // from the path after "/i".
    index_of[ep.id] = std::stoi(ep.path.substr(2));
    paths.emplace_back(ep.path, ep.id);
  }
  // Pairs sort by path first, in byte order and not by number: /i0, /i1, /i10, /i100, /i1000,
  // /i1001 and so on.
  std::sort(paths.begin(), paths.end());
  std::set<std::pair<std::string, std::string>> expected;
  for (const auto& [path, id] : paths) {
    // Stops taking routes once the budget is used up. Route i brings i + 1 pairs, so the first
    // four in byte order, /i0, /i1, /i10 and /i100, give 1 + 2 + 11 + 101 = 115.
    if (expected.size() == 100000) break;
    const int last = index_of[id];
    std::vector<std::string> names;
    for (int i = 0; i <= last; ++i) names.push_back(fmt::format("m{}", i));
    // Names are put in byte order too, so m10 comes before m2. This matters for the route at which
    // the budget runs out, since only the first of its names are kept.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // The budget can end in the middle of a route, so it is checked for each name as well.
      if (expected.size() == 100000) break;
      // The id follows from the kind and the name, so the expected pairs are computed without
      // looking at the dependencies in the map.
      expected.emplace(id, dependency_id(DependencyKind::Middleware, name));
    }
  }
  std::set<std::pair<std::string, std::string>> held;
  for (const Relation& r : map->relations) {
    held.emplace(r.endpoint_id, r.dependency_id);
    ASSERT_EQ(r.evidence.size(), 1u);
    ASSERT_TRUE(r.evidence[0].source.has_value());
    EXPECT_EQ(r.evidence[0].source->line,
              static_cast<uint64_t>(index_of[r.endpoint_id] + 3));
  }
  ASSERT_EQ(held.size(), expected.size());
  EXPECT_TRUE(held == expected);
  // Just the relations are cut. All endpoints and dependencies stay, including those whose
  // relations did not fit, and a single diagnostic tells of the cut.
  EXPECT_EQ(map->endpoints.size(), static_cast<size_t>(kPairs));
  EXPECT_EQ(map->dependencies.size(), static_cast<size_t>(kPairs));
  ASSERT_EQ(map->diagnostics.size(), 1u);
  EXPECT_EQ(map->diagnostics[0].code, "model-budget-truncated");
}

}  // namespace
}  // namespace railvane
