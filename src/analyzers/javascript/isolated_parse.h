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
// Each worker thread forks its own helper on first use and sends it one
// file at a time; a helper that dies is replaced for the next file. Forking
// is costly on some systems, so helpers live as long as their thread.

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

// The scan the helper runs: `kind` is passed through unchanged.
using IsolatedScan = JsSyntaxFacts (*)(int kind, std::string_view text);

// Runs `scan(kind, text)` in this thread's helper process (a call with
// another `scan` than the last one replaces the helper).
IsolatedFacts run_isolated(IsolatedScan scan, int kind, std::string_view text);

// Facts through the helper's wire format (exposed for tests).
std::string serialize_facts(const JsSyntaxFacts& facts);
bool deserialize_facts(std::string_view data, JsSyntaxFacts& facts);

}  // namespace railvane
