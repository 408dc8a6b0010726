#pragma once
// Reading one Python file into a PyModule: one budgeted parse for calls and
// function spans, then text patterns for imports and aliases.

#include <filesystem>
#include <string_view>
#include <vector>

#include "analyzers/interface/module_records.h"
#include "analyzers/parsing/parse_gate.h"
#include "analyzers/python/index.h"
#include "analyzers/python/resolver.h"
#include "core/model.h"
#include "core/result.h"

namespace railvane {

// One name of an import statement as the tree gives it: for a plain
// import `imported` is the dotted module.
struct PyImportName {
  std::string_view imported;
  std::string_view local;
};

// One import statement without syntax errors; views into the parsed text.
struct PyImportStatement {
  bool from = false;
  std::string_view module;  // from-imports: as written, leading dots kept
  std::vector<PyImportName> names;
  Span span;
  uint32_t line = 1;
};

// What the syntax tree gives.
struct PySyntaxFacts {
  std::vector<CallSite> calls;       // by offset; same offset and callee once
  std::vector<Span> function_spans;  // ascending, unique
  std::vector<PyImportStatement> imports;  // by offset
  std::vector<Span> inert_spans;           // comments and strings, ascending
  std::vector<PyAssignment> assignments;   // module and class level
  bool tree = false;                       // a tree was built and walked
  bool syntax_ok = true;                   // false too when no tree came back
  bool depth_limited = false;
};
PySyntaxFacts scan_py_syntax(std::string_view text);

// What the text patterns give.
struct PyTextRecords {
  std::vector<ImportRecord> imports;
  std::vector<AliasRecord> aliases;
};
// The import records come from the tree's import statements where it has
// them, and from text patterns for statements the tree could not read.
PyTextRecords extract_py_text_records(std::string_view source,
                                      const std::filesystem::path& file,
                                      const PyModuleResolver& resolver,
                                      const PySyntaxFacts& facts);

// The two halves of read_py_module: the file's text, then its records.
Result<PyModule, Diagnostic> read_py_source(const std::filesystem::path& root,
                                            const std::filesystem::path& path);
void index_py_source(PyModule& module, const PyModuleResolver& resolver,
                     ParseGate* gate = nullptr);

// Reads and indexes one file; an unreadable or oversized file gives the
// warning that replaces its module. `root` is the canonical analysis root.
// `gate`, when given, is held while the file's syntax tree exists.
Result<PyModule, Diagnostic> read_py_module(const std::filesystem::path& root,
                                            const std::filesystem::path& path,
                                            const PyModuleResolver& resolver,
                                            ParseGate* gate = nullptr);

}  // namespace railvane
