#pragma once
// One parse of one source text with the tree-sitter runtime, under a work
// budget that counts the runtime's progress calls (one per 100 parser
// operations): deterministic on every machine, no clock involved.

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>

namespace railvane {

// Language ABI versions this runtime loads.
inline constexpr uint32_t kMinLanguageAbi = 13;
inline constexpr uint32_t kMaxLanguageAbi = 15;

// Whether `ts_language_abi_version(language)` lies in the range above.
bool language_abi_supported(const TSLanguage* language);

// Makes the runtime throw std::bad_alloc when memory runs out, as the rest
// of the program does, instead of aborting (the runtime and the grammars are
// compiled with unwind tables for this). Call once, before any thread parses.
void use_throwing_parser_allocator();

// Progress calls a text of `bytes` bytes may take before its parse is cut.
uint64_t parse_work_budget(uint64_t bytes);

struct ParseResult {
  TSTree* tree = nullptr;  // owned by the caller; null when cut or failed
  bool cut_by_budget = false;
  uint64_t work = 0;  // progress calls the parse took
};

// Parses `text` (UTF-8) with a parser whose language is already set. The
// parser is reset afterwards, so it can be reused for the next file.
ParseResult parse_with_budget(TSParser* parser, std::string_view text,
                              uint64_t budget);

}  // namespace railvane
