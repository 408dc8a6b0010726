/*
 * Implements the compact storage behind index records, along with alias ordering and stream
 * output. A callee chain is one text of length-prefixed segments, which its iterator decodes one
 * at a time. Chain size, last segment and indexing therefore walk from the start.
 */
#include "analyzers/interface/module_records.h"

#include <algorithm>
#include <ostream>

namespace railvane {

char* CompactText::reserve(size_t size) {
  // A 15-byte text still fits: it fills bytes 0 to 14, and byte 15 holds its length.
  if (size <= kTag) {
    bytes_[kTag] = static_cast<unsigned char>(size);
    return reinterpret_cast<char*>(bytes_);
  }
  char* data = new char[size];
  const auto size32 = static_cast<uint32_t>(size);  // sources are small
  std::memcpy(bytes_, &data, sizeof data);
  std::memcpy(bytes_ + sizeof data, &size32, sizeof size32);
  bytes_[kTag] = kOnHeap;
  return data;
}

void order_aliases_by_name(std::vector<AliasRecord>& aliases) {
  std::stable_sort(aliases.begin(), aliases.end(),
                   [](const AliasRecord& a, const AliasRecord& b) {
                     return a.local.view() < b.local.view();
                   });
}

std::ostream& operator<<(std::ostream& os, const CompactSpan& span) {
  if (!span) return os << "none";
  return os << "[" << (*span).start << ", " << (*span).end << ")";
}

std::ostream& operator<<(std::ostream& os, const SharedPath& path) {
  if (!path) return os << "none";
  return os << path->native();
}

std::ostream& operator<<(std::ostream& os, const CompactText& text) {
  return os << text.view();
}

void CalleeChain::iterator::read(const char* at) {
  at_ = at;
  if (at == end_) {
    segment_ = {};
    return;
  }
  size_t size = 0;
  for (unsigned shift = 0; at != end_; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    // The low seven bits come first: bytes 0xac 0x02 give 0x2c + (2 << 7) = 300.
    size |= size_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  // `at` is now past the length bytes; operator++ resumes reading at this segment's end.
  segment_ = {at, size};
}

size_t CalleeChain::size() const {
  size_t count = 0;
  for (auto it = begin(); it != end(); ++it) ++count;
  return count;
}

std::string_view CalleeChain::back() const {
  std::string_view last;
  for (std::string_view segment : *this) last = segment;
  return last;
}

std::string_view CalleeChain::operator[](size_t index) const {
  auto it = begin();
  // `index` must be below size(), since this walk does not check for the end.
  for (; index > 0; --index) ++it;
  return *it;
}

}  // namespace railvane
