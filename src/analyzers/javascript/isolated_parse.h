#pragma once
// Runs syntax scans in a helper process, so that a crash of the parser
// runtime costs one file's syntax facts instead of the whole run.
//
// The tree-sitter 0.20.7 runtime corrupts its heap and aborts when error
// recovery wraps about 65535 entries of its parse stack (a file of 13107
// lines `app.get('/x', h`, or 65535 "(" and no closing one). Each stack
// entry needs at least a byte of text in practice, so only larger files are
// sent to the helper.
//
// A helper is this same executable, started again with the environment
// variable RAILVANE_JS_PARSE_HELPER=1; it serves requests on descriptor 3
// before main() runs (see reader.cpp). Each worker thread starts its own
// helper on first use and sends it one file at a time. A helper lives as
// long as its thread, except that it is replaced after a file with syntax
// errors (only error recovery can corrupt its heap) and after it died.
// Helpers are spawned, not forked: a fork would share the index's large
// heap copy-on-write and make every later write to it fault.

#include <string>
#include <string_view>

#include "analyzers/javascript/reader.h"

namespace railvane {

enum class IsolationOutcome {
  Done,         // the helper finished; `facts` holds its result
  Crashed,      // the helper died or sent an incomplete result
  Unavailable,  // no helper process could be started
};

struct IsolatedFacts {
  IsolationOutcome outcome = IsolationOutcome::Unavailable;
  JsSyntaxFacts facts;
};

// Sends `text` with `kind` to this thread's helper and returns its facts.
IsolatedFacts run_isolated(int kind, std::string_view text);

// The scan a helper runs for each request.
using IsolatedScan = JsSyntaxFacts (*)(int kind, std::string_view text);

// Called once while the program starts: in a helper process, serves
// requests with `scan` and never returns; otherwise does nothing.
void serve_parse_helper_if_requested(IsolatedScan scan);

// Facts through the helper's wire format (exposed for tests).
std::string serialize_facts(const JsSyntaxFacts& facts);
bool deserialize_facts(std::string_view data, JsSyntaxFacts& facts);

}  // namespace railvane
