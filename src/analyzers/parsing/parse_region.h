#pragma once
// Where the runtime's blocks come from while it parses: a region of the
// address space in huge pages, a slot per parsing thread. A tree takes
// some 30 bytes of heap per byte of text, written once in a few
// milliseconds; in 4 KiB pages each page of it is a page fault, which
// costs a virtual machine some microseconds, and the tree of a large
// bundle, often the last parse of an index to end, took twice as long as
// its parse. A slot serves its own thread; a block is freed by its
// address, whichever scope made it, so blocks never reach the wrong heap.
// Once its last block is freed, a slot starts over from its front, keeping
// one warm huge page for the next parse and handing the rest back; a slot
// whose thread ends goes to the next thread.

#include <cstddef>

namespace railvane::parse_region {

// While one lives, the calling thread's new blocks come from its slot
// (while it has room).
class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool was_;
};

// Whether the calling thread is inside a Scope.
bool active();

// A block of `size` bytes from the calling thread's slot, zeroed when
// `zeroed`; null when there is no region, no slot left, or no room.
void* allocate(size_t size, bool zeroed);

// Whether `p` is a block of the region.
bool owns(const void* p);

// The bytes block `p` (owned) can hold.
size_t capacity(const void* p);

// Frees block `p` (owned). A block freed on another thread than its slot's
// stays allocated, and the slot never starts over: the trees of a parse
// are freed where they were made.
void release(void* p);

// For a thread that parses no more: hands the warm pages of its slot back,
// if no block of it lives.
void hand_back();

// What the calling thread's slot holds: which slot, and how many of its
// blocks live. No slot: {-1, 0}.
struct Holding {
  int slot = -1;
  size_t live = 0;
  bool operator==(const Holding&) const = default;
};
Holding holding();

// Frees every block of the calling thread's slot at once, as releasing
// each would, when the slot holds just what `held` says (see holding()):
// for the owner of all of them, a tree that is all its slot holds. False,
// and nothing freed, otherwise.
bool release_all(Holding held);

}  // namespace railvane::parse_region
