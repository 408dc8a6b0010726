#pragma once
// One parse of one source text with the tree-sitter runtime, under two
// budgets that are the same on every machine (no clock involved): the work
// budget counts the runtime's progress calls (one per 100 parser
// operations), the heap budget the bytes the runtime asks the allocator for.
// Some broken texts make every operation slow (error recovery over deep
// stacks) and grow the heap with it; the heap budget cuts those.

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "analyzers/parsing/parse_region.h"

namespace railvane {

// Moves `cursor` from its node, which has `children` children, to the first
// of them that ends after byte `mark`, or to the first child when there is
// no mark or no child ends after it (a mark inside a hidden token). The
// count of children after the one reached; none when there is no child.
std::optional<uint32_t> enter_children(TSTreeCursor& cursor, uint32_t children,
                                       std::optional<size_t> mark);

// Language ABI versions this runtime loads.
inline constexpr uint32_t kMinLanguageAbi = 13;
inline constexpr uint32_t kMaxLanguageAbi = 15;

// Whether `ts_language_abi_version(language)` lies in the range above.
bool language_abi_supported(const TSLanguage* language);

// Makes the runtime throw std::bad_alloc when memory runs out, as the rest
// of the program does, instead of aborting (the runtime and the grammars are
// compiled with unwind tables for this), and counts what it allocates for
// the heap budget: without this call only the work budget holds. Call
// before any thread parses.
void use_throwing_parser_allocator();

// For a thread that parses no more: hands back to the system the pages its
// slot of the parse region keeps for its next parse (see parse_region.h);
// the rest of the run, which allocates from the C library's heap, cannot
// use them. Takes the thread no time.
void release_parser_memory();

// Progress calls a text of `bytes` bytes may take before its parse is cut.
uint64_t parse_work_budget(uint64_t bytes);

// Bytes (requested sizes plus a fixed overhead per request) the runtime may
// allocate while parsing a text of `bytes` bytes before its parse is cut.
uint64_t parse_heap_budget(uint64_t bytes);

struct ParseResult {
  TSTree* tree = nullptr;  // owned by the caller; null when cut or failed
  bool cut_by_budget = false;
  uint64_t work = 0;  // progress calls the parse took
  uint64_t heap = 0;  // bytes counted against the heap budget
  // What the thread's slot of the parse region held once the tree was
  // made, when the tree alone held it (else nothing): delete_parse_tree
  // then frees the tree at once.
  parse_region::Holding region;
};

// Parses `text` (UTF-8) in the language of `parser`, under `work_budget`
// and the heap budget of the text's size. The parse runs on a parser of its
// own, so that what it counts never depends on earlier parses; `parser` is
// left as it was. No tree when `parser` has no language.
ParseResult parse_with_budget(TSParser* parser, std::string_view text,
                              uint64_t work_budget);
ParseResult parse_with_budget(TSParser* parser, std::string_view text,
                              uint64_t work_budget, uint64_t heap_budget);

// Deletes the tree of `result`, on the thread that parsed it: all at once
// when the tree is all that the thread's slot of the parse region holds,
// which then starts over, else node by node as ts_tree_delete does (which
// walks the whole tree: 2 % of a run's processor time).
void delete_parse_tree(ParseResult& result);

}  // namespace railvane
