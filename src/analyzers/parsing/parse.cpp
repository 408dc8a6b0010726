#include "analyzers/parsing/parse.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "analyzers/parsing/parse_region.h"
#include "core/heap_pages.h"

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

// Blocks made on this thread while it parsed that its slot of the parse
// region could not hold: a tree with one of them cannot go all at once.
thread_local uint64_t t_spilled = 0;

// A new block: from the calling thread's slot of the parse region while it
// parses (see parse_region.h), else from the C library's heap: the cursors
// over trees, and what a full slot cannot hold. A heap of the parser's own
// (mimalloc) cost more than it saved: its pages were small-page faults that
// the workers' heaps, in huge pages while the indexes are built, spare.
void* new_block(size_t size, bool zeroed) {
  if (parse_region::active()) {
    if (void* p = parse_region::allocate(size, zeroed)) return p;
    ++t_spilled;
  }
  return zeroed ? std::calloc(1, size) : std::malloc(size);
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
    p = std::calloc(count, size);  // fails, and is thrown below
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
    p = std::realloc(old, size);
  }
  if (p == nullptr && size > 0) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  if (parse_region::owns(p)) {
    parse_region::release(p);
  } else {
    std::free(p);
  }
}

struct OwnParser {
  TSParser* parser = ts_parser_new();
  ~OwnParser() { reset(); }
  void reset() {
    ts_parser_delete(parser);
    parser = nullptr;
  }
};

}  // namespace

std::optional<uint32_t> enter_children(TSTreeCursor& cursor, uint32_t children,
                                       std::optional<size_t> mark) {
  int64_t first = -1;
  if (mark) {
    first = ts_tree_cursor_goto_first_child_for_byte(
        &cursor, static_cast<uint32_t>(*mark));
  }
  if (first < 0 && ts_tree_cursor_goto_first_child(&cursor)) first = 0;
  if (first < 0) return std::nullopt;
  return first < children ? children - 1 - static_cast<uint32_t>(first) : 0;
}

void release_parser_memory() {
  parse_region::hand_back();
}

void use_throwing_parser_allocator() {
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
  // A thread that parses keeps its share of the index in its own heap: from
  // its first parse the heap serves it from huge pages (heap_pages.h).
  skip_front_of_this_heap();
  const parse_region::Holding before = parse_region::holding();
  const uint64_t spilled = t_spilled;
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
  // Once the parser is gone, a slot that was empty and held every block
  // holds the tree alone.
  own.reset();
  if (result.tree != nullptr && before.live == 0 && t_spilled == spilled)
    result.region = parse_region::holding();
  return result;
}

void delete_parse_tree(ParseResult& result) {
  if (result.tree == nullptr) return;
  if (!parse_region::release_all(result.region)) ts_tree_delete(result.tree);
  result.tree = nullptr;
}

}  // namespace railvane
