#include "analyzers/parsing/parse.h"

#include <dlfcn.h>
#include <mimalloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "analyzers/parsing/parse_region.h"
#include "analyzers/parsing/sanitized.h"
#include "core/heap_pages.h"
#include "core/parallel.h"

namespace railvane {

namespace {

// What one allocation costs the heap budget beyond its size: the
// allocator's own header, which dominates for the runtime's many small
// blocks.
constexpr uint64_t kBlockOverhead = 16;

// Bytes the runtime has requested on this thread, ever. The allocator hooks
// take no payload, so the parse reads the growth of this counter.
thread_local uint64_t t_heap_requested = 0;

void count_request(size_t size) {
  t_heap_requested += size + kBlockOverhead;
}

struct Progress {
  uint64_t calls = 0;
  uint64_t work_budget = 0;
  uint64_t heap_start = 0;
  uint64_t heap_budget = 0;
  bool cut = false;

  uint64_t heap() const { return t_heap_requested - heap_start; }
};

bool on_progress(TSParseState* state) {
  auto* progress = static_cast<Progress*>(state->payload);
  if (++progress->calls > progress->work_budget ||
      progress->heap() > progress->heap_budget)
    progress->cut = true;
  return progress->cut;  // true cancels the parse
}

// Where the runtime's blocks come from outside the parse region (see
// parse_region.h): the parser objects, the cursors over trees, and what a
// full slot cannot hold. The runtime makes and frees many small blocks, far
// faster with mimalloc than with the C library. Debian's
// mimalloc replaces malloc and operator new for the whole process once it
// is linked, and then aborts where the program throws when memory runs out;
// opened local, its functions serve the parser alone. Without the library
// the parser keeps the C library's heap, and so do sanitizer builds, which
// must see the parser's memory.
struct ParserHeap {
  void* (*malloc)(size_t) = &std::malloc;
  void* (*calloc)(size_t, size_t) = &std::calloc;
  void* (*realloc)(void*, size_t) = &std::realloc;
  void (*free)(void*) = &std::free;
  // mimalloc's own, where it serves: null with the C library's heap.
  void (*set_option)(mi_option_t, long) = nullptr;
  void (*collect)(bool) = nullptr;
};

// Milliseconds an emptied page stays with its thread before it goes back to
// the system (see open_parser_heap).
constexpr long kDecommitDelay = 5;

ParserHeap open_parser_heap() {
  ParserHeap heap;
#if !defined(RAILVANE_SANITIZED)
  // mimalloc reserves 32 MiB of address space for each parsing thread: under
  // a limit on address space the C library's heap serves instead.
  if (address_space_limited()) return heap;
  void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return heap;
  auto* m = reinterpret_cast<decltype(&mi_malloc)>(dlsym(library, "mi_malloc"));
  auto* c = reinterpret_cast<decltype(&mi_calloc)>(dlsym(library, "mi_calloc"));
  auto* r =
      reinterpret_cast<decltype(&mi_realloc)>(dlsym(library, "mi_realloc"));
  auto* f = reinterpret_cast<decltype(&mi_free)>(dlsym(library, "mi_free"));
  // All or none: the heaps must not mix.
  if (!m || !c || !r || !f) return heap;
  heap = {m, c, r, f};
  heap.collect =
      reinterpret_cast<decltype(&mi_collect)>(dlsym(library, "mi_collect"));
  if (auto* set = reinterpret_cast<decltype(&mi_option_set)>(
          dlsym(library, "mi_option_set"))) {
    heap.set_option = set;
    // An emptied page goes back to the system after 5 ms instead of 25:
    // the worker threads are kept from one pool to the next, and would
    // hold the pages of what their slots could not take (the trees of the
    // largest texts) well into the next pool's work.
    set(mi_option_decommit_delay, kDecommitDelay);
  }
#endif
  return heap;
}

// Chosen once, before the runtime allocates anything through it.
const ParserHeap& parser_heap() {
  static const ParserHeap heap = open_parser_heap();
  return heap;
}

// A new block: from the calling thread's slot of the parse region while it
// parses (see parse_region.h), else from the heap.
void* new_block(size_t size, bool zeroed) {
  if (parse_region::active()) {
    if (void* p = parse_region::allocate(size, zeroed)) return p;
  }
  return zeroed ? parser_heap().calloc(1, size) : parser_heap().malloc(size);
}

void* checked_malloc(size_t size) {
  count_request(size);
  void* p = new_block(size, false);
  if (p == nullptr && size > 0) throw std::bad_alloc();
  return p;
}
void* checked_calloc(size_t count, size_t size) {
  size_t bytes = 0;
  void* p = nullptr;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    p = parser_heap().calloc(count, size);  // fails, and is thrown below
  } else {
    count_request(bytes);
    p = new_block(bytes, true);
  }
  if (p == nullptr && count > 0 && size > 0) throw std::bad_alloc();
  return p;
}
void* checked_realloc(void* old, size_t size) {
  count_request(size);
  void* p = nullptr;
  if (old == nullptr) {
    p = new_block(size, false);
  } else if (parse_region::owns(old)) {
    // Blocks of the region grow by moving; the move is free for those
    // that fit their size class.
    const size_t held = parse_region::capacity(old);
    if (size <= held) return old;
    p = new_block(size, false);
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, old, held);
    parse_region::release(old);
  } else {
    p = parser_heap().realloc(old, size);
  }
  if (p == nullptr && size > 0) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  if (parse_region::owns(p)) {
    parse_region::release(p);
  } else {
    parser_heap().free(p);
  }
}

struct OwnParser {
  TSParser* parser = ts_parser_new();
  ~OwnParser() { ts_parser_delete(parser); }
};

}  // namespace

void release_parse_region() {
  parse_region::hand_back();
}

void release_parser_memory() {
  release_parse_region();
  // What mimalloc holds goes too: the parser objects and cursors of the
  // thread's parses, and any tree a full slot could not take. Runs whose
  // workers skipped this took 3 to 18 % longer on 8 cores (real trees and
  // the generated one, 10 to 12 alternating runs each), though nothing is
  // parsed after it; why, the profiles do not show.
  const ParserHeap& heap = parser_heap();
  if (heap.collect == nullptr || heap.set_option == nullptr) return;
  // The delay is one setting for every thread: it is lifted while any
  // thread collects, and put back by the last one, for threads that are
  // still parsing. A race at worst leaves a collect under the delay.
  static std::atomic<int> collecting{0};
  collecting.fetch_add(1);
  heap.set_option(mi_option_decommit_delay, 0);
  heap.collect(true);
  if (collecting.fetch_sub(1) == 1)
    heap.set_option(mi_option_decommit_delay, kDecommitDelay);
}

void use_throwing_parser_allocator() {
  parser_heap();  // the library is opened here, not in the first parse
  ts_set_allocator(&checked_malloc, &checked_calloc, &checked_realloc,
                   &release);
}

bool language_abi_supported(const TSLanguage* language) {
  if (language == nullptr) return false;
  uint32_t abi = ts_language_abi_version(language);
  return abi >= kMinLanguageAbi && abi <= kMaxLanguageAbi;
}

uint64_t parse_work_budget(uint64_t bytes) {
  // Real sources take at most about 0.022 calls per byte (minified files;
  // 0.003 on average over 10,000 files, see bench/jsindex/parse_work), so
  // an eighth of a call per byte leaves them a margin of more than five,
  // and the floor covers small files.
  return 2000 + bytes / 8;
}

uint64_t parse_heap_budget(uint64_t bytes) {
  // Real sources ask for at most about 100 bytes per byte of text (dense
  // minified code and data tables; 30 for large bundles), so a KiB per byte
  // leaves them a margin of ten and the floor covers small files. The cap
  // holds the worst broken texts measured (unclosed calls, runaway
  // declarations, random bytes: up to 17 ms of processor time per MB
  // requested) to about 7 s and the heap under 500 MB, and still lets
  // through a real bundle of three times the largest measured (3.4 MB,
  // 108 MB requested).
  constexpr uint64_t kFloor = uint64_t{16} << 20;
  constexpr uint64_t kCap = uint64_t{384} << 20;
  if (bytes >= (kCap - kFloor) >> 10) return kCap;
  return kFloor + (bytes << 10);
}

ParseResult parse_with_budget(TSParser* parser, std::string_view text,
                              uint64_t work_budget) {
  return parse_with_budget(parser, text, work_budget,
                           parse_heap_budget(text.size()));
}

ParseResult parse_with_budget(TSParser* parser, std::string_view text,
                              uint64_t work_budget, uint64_t heap_budget) {
  ParseResult result;
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    result.cut_by_budget = true;
    return result;
  }
  // What the rest of a worker's share of the index keeps of its reading
  // goes into its heap, from the front.
  fill_front_of_this_heap();
  const parse_region::Scope region;
  // A parser keeps the buffers of its earlier parses, so a fresh one makes
  // the heap count depend on nothing but the text and the language.
  OwnParser own;
  const TSLanguage* language = ts_parser_language(parser);
  if (language == nullptr || !ts_parser_set_language(own.parser, language))
    return result;
  Progress progress;
  progress.work_budget = work_budget;
  progress.heap_budget = heap_budget;
  progress.heap_start = t_heap_requested;
  TSParseOptions options{};
  options.payload = &progress;
  options.progress_callback = &on_progress;
  TSInput input{};
  struct Source {
    std::string_view text;
  } source{text};
  input.payload = &source;
  input.read = [](void* payload, uint32_t byte_index, TSPoint,
                  uint32_t* bytes_read) -> const char* {
    auto* s = static_cast<Source*>(payload);
    if (byte_index >= s->text.size()) {
      *bytes_read = 0;
      return "";
    }
    *bytes_read = static_cast<uint32_t>(s->text.size() - byte_index);
    return s->text.data() + byte_index;
  };
  input.encoding = TSInputEncodingUTF8;
  result.tree =
      ts_parser_parse_with_options(own.parser, nullptr, input, options);
  result.cut_by_budget = progress.cut;
  result.work = progress.calls;
  result.heap = progress.heap();
  if (progress.cut && result.tree != nullptr) {
    ts_tree_delete(result.tree);
    result.tree = nullptr;
  }
  return result;
}

}  // namespace railvane
