#pragma once
// Records shared by the JavaScript/TypeScript and the Python module indexes:
// imports, call sites and alias assignments of one source module.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace railvane {

// A half-open byte range [start, end) of a module's source text.
struct Span {
  uint64_t start = 0;
  uint64_t end = 0;

  uint64_t width() const { return end - start; }
  bool contains(uint64_t offset) const {
    return start <= offset && offset < end;
  }
  friend bool operator==(const Span&, const Span&) = default;
  friend auto operator<=>(const Span&, const Span&) = default;
};

// An optional Span in 8 bytes, for the many records of an index: sources
// are far below 4 GiB. Reads as a std::optional<Span>.
class CompactSpan {
 public:
  CompactSpan() = default;
  CompactSpan(std::nullopt_t) {}
  CompactSpan(const Span& span)
      : start_(static_cast<uint32_t>(span.start)),
        end_(static_cast<uint32_t>(span.end)) {}
  CompactSpan(const std::optional<Span>& span) {
    if (span) *this = CompactSpan(*span);
  }

  bool has_value() const { return !(start_ == kNone && end_ == 0); }
  explicit operator bool() const { return has_value(); }
  Span operator*() const { return Span{start_, end_}; }
  operator std::optional<Span>() const {
    if (!has_value()) return std::nullopt;
    return **this;
  }

  friend bool operator==(const CompactSpan&, const CompactSpan&) = default;
  friend bool operator==(const CompactSpan& a, const Span& b) {
    return a.has_value() && *a == b;
  }
  friend bool operator==(const CompactSpan& a, const std::optional<Span>& b) {
    return b ? a == *b : !a.has_value();
  }
  friend bool operator==(const CompactSpan& a, std::nullopt_t) {
    return !a.has_value();
  }

 private:
  static constexpr uint32_t kNone = 0xffffffff;  // with end 0: no span

  uint32_t start_ = kNone;
  uint32_t end_ = 0;
};

std::ostream& operator<<(std::ostream& os, const CompactSpan& span);

// Text of an index record: up to 15 bytes inside the object, longer text in
// one heap block. Names and member chains are short, so most of the many
// records of an index allocate nothing for their text.
class CompactText {
 public:
  CompactText() { bytes_[kTag] = 0; }
  CompactText(std::string_view text) { set(text); }
  CompactText(const std::string& text) { set(text); }
  CompactText(const char* text) { set(text); }
  CompactText(const CompactText& other) { set(other.view()); }
  CompactText(CompactText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kTag] = 0;
  }
  CompactText& operator=(const CompactText& other) {
    if (this != &other) {
      CompactText copy(other);
      swap(copy);
    }
    return *this;
  }
  CompactText& operator=(CompactText&& other) noexcept {
    if (this != &other) {
      CompactText taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  ~CompactText() {
    if (on_heap()) delete[] heap_data();
  }

  const char* data() const {
    return on_heap() ? heap_data() : reinterpret_cast<const char*>(bytes_);
  }
  size_t size() const {
    if (!on_heap()) return bytes_[kTag];
    uint32_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }

  friend bool operator==(const CompactText& a, std::string_view b) {
    return a.view() == b;
  }
  friend bool operator==(const CompactText& a, const char* b) {
    return a.view() == std::string_view(b);
  }

 private:
  static constexpr size_t kTag = 15;  // inline size, or kOnHeap
  static constexpr unsigned char kOnHeap = 0xff;

  bool on_heap() const { return bytes_[kTag] == kOnHeap; }
  char* heap_data() const {
    char* data;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  void swap(CompactText& other) noexcept {
    unsigned char tmp[sizeof bytes_];
    std::memcpy(tmp, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, tmp, sizeof bytes_);
  }
  friend class CalleeChain;
  // Only on a fresh object: room for `size` bytes, to be written.
  char* reserve(size_t size);
  void set(std::string_view text) {
    if (!text.empty())
      std::memcpy(reserve(text.size()), text.data(), text.size());
    else
      bytes_[kTag] = 0;
  }

  alignas(8) unsigned char bytes_[16];
};

std::ostream& operator<<(std::ostream& os, const CompactText& text);

// A member chain such as `router.get`: its segments in order, kept as one
// CompactText (each segment after its length), read as std::string_view
// slices of the chain.
class CalleeChain {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    std::string_view operator*() const { return segment_; }
    iterator& operator++() {
      read(segment_.data() + segment_.size());
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.at_ == b.at_;
    }

   private:
    friend class CalleeChain;
    iterator(const char* at, const char* end) : end_(end) { read(at); }
    // Decodes the segment whose length starts at `at`.
    void read(const char* at);

    const char* at_ = nullptr;  // the segment's length; end_ when done
    const char* end_ = nullptr;
    std::string_view segment_;
  };

  CalleeChain() = default;
  CalleeChain(std::initializer_list<std::string_view> segments) {
    assign(segments.begin(), segments.end());
  }
  // From segments convertible to std::string_view.
  template <class It>
  void assign(It first, It last) {
    size_t size = 0;
    for (It it = first; it != last; ++it) size += encoded_size(*it);
    CompactText encoded;
    char* out = encoded.reserve(size);
    for (It it = first; it != last; ++it) out = encode(out, *it);
    encoded_ = std::move(encoded);
  }

  iterator begin() const {
    const std::string_view e = encoded_.view();
    return iterator(e.data(), e.data() + e.size());
  }
  iterator end() const {
    const std::string_view e = encoded_.view();
    return iterator(e.data() + e.size(), e.data() + e.size());
  }
  bool empty() const { return encoded_.empty(); }
  size_t size() const;
  std::string_view front() const { return *begin(); }
  std::string_view back() const;
  std::string_view operator[](size_t index) const;

  friend bool operator==(const CalleeChain& a, const CalleeChain& b) {
    return a.encoded_.view() == b.encoded_.view();
  }

 private:
  // A segment is its length (seven bits a byte, low first; the high bit
  // says more follow), then its bytes.
  static size_t encoded_size(std::string_view segment) {
    size_t bytes = 1;
    for (size_t n = segment.size(); n >= 0x80; n >>= 7) ++bytes;
    return bytes + segment.size();
  }
  static char* encode(char* out, std::string_view segment) {
    size_t n = segment.size();
    for (; n >= 0x80; n >>= 7) *out++ = static_cast<char>((n & 0x7f) | 0x80);
    *out++ = static_cast<char>(n);
    if (!segment.empty()) std::memcpy(out, segment.data(), segment.size());
    return out + segment.size();
  }

  CompactText encoded_;
};

// An optional path shared by the records that name the same file: an index
// holds one block per imported file however many imports resolve to it.
// Reads as a std::optional<std::filesystem::path>.
class SharedPath {
 public:
  SharedPath() = default;
  SharedPath(std::nullopt_t) {}
  SharedPath(std::filesystem::path path)
      : path_(std::make_shared<const std::filesystem::path>(std::move(path))) {}
  SharedPath(std::optional<std::filesystem::path> path) {
    if (path) *this = SharedPath(std::move(*path));
  }

  bool has_value() const { return path_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::filesystem::path& operator*() const { return *path_; }
  const std::filesystem::path* operator->() const { return path_.get(); }
  operator std::optional<std::filesystem::path>() const {
    if (!path_) return std::nullopt;
    return *path_;
  }

  friend bool operator==(const SharedPath& a, const SharedPath& b) {
    if (a.path_ == b.path_) return true;
    return a && b && *a == *b;
  }
  friend bool operator==(const SharedPath& a, const std::filesystem::path& b) {
    return a && *a == b;
  }
  friend bool operator==(const SharedPath& a,
                         const std::optional<std::filesystem::path>& b) {
    return b ? a == *b : !a;
  }
  friend bool operator==(const SharedPath& a, std::nullopt_t) { return !a; }

 private:
  std::shared_ptr<const std::filesystem::path> path_;
};

std::ostream& operator<<(std::ostream& os, const SharedPath& path);

// One name brought in by an import.
struct ImportBinding {
  std::string imported;  // "default" for a default import, "*" for a namespace
  std::string local;     // the name bound in the importing module

  friend bool operator==(const ImportBinding&, const ImportBinding&) = default;
};

// One import of a module.
struct ImportRecord {
  std::string specifier;  // the module text as written
  std::vector<std::string>
      local_names;  // the `local` of every binding, in order
  std::vector<ImportBinding> bindings;  // sorted by `local`, one per local
  SharedPath resolved;                  // canonical local file
  uint32_t line = 1;                    // 1-based line of the match

  friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
};

// One call (or construction) expression. Offsets are 32-bit: a module's
// source is at most 8 MiB.
struct CallSite {
  CalleeChain callee;              // member chain, one text per segment
  CompactSpan enclosing_function;  // innermost function; none at top level
  uint32_t offset = 0;             // start of the callee expression
  uint32_t line = 1;
  uint32_t column = 1;  // characters from the line start, plus one (JavaScript)
  bool computed = false;  // the callee involves a computed member

  friend bool operator==(const CallSite&, const CallSite&) = default;
};

// One alias assignment: a local name bound to a call, a construction or a
// member of another name.
struct AliasRecord {
  CompactText local;
  CompactText target;
  CompactSpan enclosing_function;
  uint32_t offset = 0;  // first byte of the assignment's text match

  friend bool operator==(const AliasRecord&, const AliasRecord&) = default;
};

// Puts a module's aliases in the order the tracer looks them up in: by
// local name, then as they were (by offset). A call finds the aliases of
// its name by a binary search instead of reading every alias of the module.
void order_aliases_by_name(std::vector<AliasRecord>& aliases);

}  // namespace railvane
