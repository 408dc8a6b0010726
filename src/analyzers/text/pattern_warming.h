#pragma once
// Compiles the fixed patterns on threads of their own ahead of their first
// use. Compiling one takes milliseconds of processor time (the Unicode
// classes are large): on first use in a large run they would hold up the
// threads that parse modules, scan and resolve routes. A warm-up never
// changes a result; one that fails or is stopped leaves its patterns to
// their first use, and so does a process that may run on one core only.

#include <cstddef>
#include <functional>
#include <latch>
#include <stop_token>
#include <thread>

namespace railvane {

// The patterns the JavaScript index reads in every module, compiled while
// the walk runs; else the index's workers would begin queued behind one
// first compile after another. Stop it when the walk finds no JavaScript.
std::jthread warm_index_patterns();

// The patterns of each language the walk found in numbers, compiled while
// the indexes parse; a small run may never need most of them. Only their
// small ASCII forms: most modules are ASCII text, so a run needs the Unicode
// forms of far fewer patterns, each compiled when a search first needs it
// (the JavaScript ones may be warmed by UnicodeWarming).
std::jthread warm_patterns(size_t js_files, size_t python_files);

// The Unicode forms of the JavaScript patterns, compiled in the background
// in a large run whose modules are not all ASCII text. `needs_unicode` runs
// on the warming thread and tells, reading the modules, whether one is not;
// it should give up early once its stop token is set.
class UnicodeWarming {
 public:
  UnicodeWarming(size_t js_files,
                 std::function<bool(const std::stop_token&)> needs_unicode);
  UnicodeWarming(const UnicodeWarming&) = delete;
  UnicodeWarming& operator=(const UnicodeWarming&) = delete;

  // Waits until `needs_unicode` has returned: the modules are no longer
  // read. Must come before they go.
  void release_index();

 private:
  std::latch released_{1};
  std::jthread thread_;  // last: joined before the latch goes
};

}  // namespace railvane
