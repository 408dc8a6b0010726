#pragma once
// Compiles the fixed patterns on threads of their own ahead of their first
// use. Compiling one takes milliseconds of processor time (the Unicode
// classes are large): on first use in a large run they would hold up the
// threads that parse modules, scan and resolve routes. A warm-up never
// changes a result; one that fails or is stopped leaves its patterns to
// their first use, and so does a process that may run on one core only.

#include <cstddef>
#include <thread>

namespace railvane {

// The patterns the JavaScript index reads in every module, compiled while
// the walk runs; else the index's workers would begin queued behind one
// first compile after another. Their ASCII forms only, as below: a module
// with text past ASCII needs the Unicode forms of a few of them, and those
// compile in a millisecond or so on first use, where compiling all of them
// ahead took some 40 ms of processor time at the start of every run. Stop
// it when the walk finds no JavaScript.
std::jthread warm_index_patterns();

// The patterns of each language the walk found in numbers, compiled while
// the indexes parse; a small run may never need most of them. Only their
// small ASCII forms: most modules are ASCII text, so a run needs the Unicode
// forms of far fewer patterns, each compiled when a search first needs it:
// compiled ahead, the Unicode forms cost a large run more than the few it
// needs cost on first use.
std::jthread warm_patterns(size_t js_files, size_t python_files);

}  // namespace railvane
