#include "analyzers/parsing/parse.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace railvane {

namespace {

struct Progress {
  uint64_t calls = 0;
  uint64_t budget = 0;
  bool cut = false;
};

bool on_progress(TSParseState* state) {
  auto* progress = static_cast<Progress*>(state->payload);
  if (++progress->calls > progress->budget) progress->cut = true;
  return progress->cut;  // true cancels the parse
}

void* checked_malloc(size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr && size > 0) throw std::bad_alloc();
  return p;
}
void* checked_calloc(size_t count, size_t size) {
  void* p = std::calloc(count, size);
  if (p == nullptr && count > 0 && size > 0) throw std::bad_alloc();
  return p;
}
void* checked_realloc(void* old, size_t size) {
  void* p = std::realloc(old, size);
  if (p == nullptr && size > 0) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  std::free(p);
}

}  // namespace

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

ParseResult parse_with_budget(TSParser* parser, std::string_view text,
                              uint64_t budget) {
  ParseResult result;
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    result.cut_by_budget = true;
    return result;
  }
  Progress progress;
  progress.budget = budget;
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
  result.tree = ts_parser_parse_with_options(parser, nullptr, input, options);
  result.cut_by_budget = progress.cut;
  result.work = progress.calls;
  if (progress.cut && result.tree != nullptr) {
    ts_tree_delete(result.tree);
    result.tree = nullptr;
  }
  ts_parser_reset(parser);
  return result;
}

}  // namespace railvane
