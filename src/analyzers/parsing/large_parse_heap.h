#pragma once
// Where the runtime's blocks for the parse of a large text come from: a
// region of the address space in huge pages, a slot per parsing thread.
// A tree of a large text takes tens of megabytes in a few milliseconds;
// in 4 KiB pages each of them is a page fault, which costs a virtual
// machine some microseconds, and such a parse is often the last one of an
// index to end. A slot serves its thread only; a block is freed by its
// address, whichever scope made it, so blocks never reach the wrong heap.
// Once its last block is freed, a slot hands its pages back.

#include <cstddef>

namespace railvane::large_parse_heap {

// Texts from this size up are parsed into the region.
inline constexpr size_t kLargeText = size_t{256} << 10;

// While one lives, the calling thread's new blocks come from its slot
// (where it has room); `on` false changes nothing.
class Scope {
 public:
  explicit Scope(bool on);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool was_;
};

// Whether the calling thread is inside a Scope that is on.
bool active();

// A block of `size` bytes from the calling thread's slot, zeroed when
// `zeroed`; null when the region is not to be had or the slot is full.
void* allocate(size_t size, bool zeroed);

// Whether `p` is a block of the region.
bool owns(const void* p);

// The bytes block `p` (owned) can hold.
size_t capacity(const void* p);

// Frees block `p` (owned). A block freed on another thread than its slot's
// stays allocated: the slot keeps its pages until the run ends.
void release(void* p);

}  // namespace railvane::large_parse_heap
