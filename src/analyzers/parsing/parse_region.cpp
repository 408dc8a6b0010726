#include "analyzers/parsing/parse_region.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "analyzers/parsing/sanitized.h"
#include "core/parallel.h"

namespace railvane::parse_region {

namespace {

// A slot holds the tree of the largest text a parse takes (its heap budget
// is at most 384 MiB of requests, and far less for any real text); a block
// past its end comes from the usual heap instead, and so do the blocks of
// threads past the last slot. Slots are only address space until touched.
constexpr size_t kSlotShift = 27;
constexpr size_t kSlotSize = size_t{1} << kSlotShift;
constexpr size_t kSlots = 64;
constexpr size_t kHugePage = size_t{2} << 20;
// What an emptied slot keeps of its pages for the thread's next parse: one
// huge page, the tree of a module of some 60 KB. Four of them made the
// peak of a run on 8 cores up to 14 MB higher, for no time gained.
constexpr size_t kWarm = size_t{2} << 20;

// Each block starts with its size class and, while free, the next free
// block of that class; the 16 bytes keep every block 16-byte aligned.
constexpr size_t kHeader = 16;
struct Header {
  uint64_t size_class;
  void* next_free;
};
static_assert(sizeof(Header) == kHeader);

// Classes: steps of 16 bytes up to 1 KiB, the runtime's nodes and stack
// entries; then powers of two, its growing arrays.
constexpr size_t kSmallLimit = 1024;
constexpr size_t kSmallClasses = kSmallLimit / 16;
constexpr size_t kClasses = kSmallClasses + (kSlotShift - 10) + 1;

size_t class_of(size_t bytes) {
  if (bytes <= kSmallLimit) return (bytes + 15) / 16;
  return kSmallClasses + (std::bit_width(bytes - 1) - 10);
}

size_t class_bytes(size_t size_class) {
  if (size_class <= kSmallClasses) return size_class * 16;
  return size_t{1} << (size_class - kSmallClasses + 10);
}

// One thread's slot; only that thread reads or changes it. Each on lines
// of its own: a slot written at every block beside another thread's cost
// up to 12 % of a run's processor time, as their cache line went back and
// forth between the cores.
struct alignas(64) Slot {
  size_t used = 0;  // bytes handed out from the front, free or not
  // Bytes from the front that may hold old blocks: handed out since the
  // pages were last handed back, which the system then zeroes.
  size_t touched = 0;
  size_t live = 0;  // blocks not freed
  void* free[kClasses] = {};
};
Slot slots[kSlots];

// The slots no thread holds. Never destroyed: threads end after statics go.
struct SlotPool {
  std::mutex lock;
  size_t never_taken = 0;     // slots from this index on were never held
  std::vector<int> returned;  // slots whose thread ended
};
SlotPool& slot_pool() {
  static auto* pool = new SlotPool;
  return *pool;
}

constexpr int kNoSlot = -1;
constexpr int kUnassigned = -2;
thread_local int t_slot = kUnassigned;
thread_local bool t_active = false;

// Read at every block and freed block by every thread; written once.
alignas(64) std::atomic<uintptr_t> region_base{0};

// Reserves the region at the first parse. None in sanitizer builds,
// whose tools must see every block, nor under a limit on address space.
uintptr_t reserve_region() {
#if defined(RAILVANE_SANITIZED) || !defined(MADV_HUGEPAGE)
  return 0;
#else
  if (address_space_limited()) return 0;
  const size_t span = kSlots * kSlotSize;
  void* mapped = ::mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return 0;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t base = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  // The slack before and after the aligned span goes back.
  if (base > start) ::munmap(mapped, base - start);
  if (const size_t tail = kHugePage - (base - start); tail > 0)
    ::munmap(reinterpret_cast<void*>(base + span), tail);
  (void)::madvise(reinterpret_cast<void*>(base), span, MADV_HUGEPAGE);
  return base;
#endif
}

uintptr_t base_of_region() {
  static std::once_flag once;
  std::call_once(once, [] { region_base.store(reserve_region()); });
  return region_base.load(std::memory_order_acquire);
}

char* slot_start(size_t index) {
  return reinterpret_cast<char*>(region_base.load(std::memory_order_relaxed) +
                                 index * kSlotSize);
}

void start_over(Slot& slot, char* start, size_t keep);

// Returns the slot of a thread that ends for the next thread to take; a
// slot whose thread leaves a block alive stays taken.
struct SlotReturn {
  ~SlotReturn() {
    if (t_slot < 0 || slots[t_slot].live != 0) return;
    const auto index = static_cast<size_t>(t_slot);
    start_over(slots[index], slot_start(index), 0);
    SlotPool& pool = slot_pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.returned.push_back(t_slot);
    t_slot = kNoSlot;
  }
};

int take_slot() {
  SlotPool& pool = slot_pool();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (!pool.returned.empty()) {
    const int slot = pool.returned.back();
    pool.returned.pop_back();
    return slot;
  }
  if (pool.never_taken == kSlots) return kNoSlot;
  return static_cast<int>(pool.never_taken++);
}

// The calling thread's slot, taken at its first block; null when there is
// no region or no slot left.
Slot* own_slot() {
  if (t_slot == kUnassigned) {
    t_slot = kNoSlot;
    if (base_of_region() != 0) {
      t_slot = take_slot();
      if (t_slot != kNoSlot) {
        thread_local SlotReturn on_exit;
        (void)on_exit;
      }
    }
  }
  return t_slot == kNoSlot ? nullptr : &slots[t_slot];
}

// Every block is free: the slot starts over from its front, and hands
// back its pages from `keep` on.
void start_over(Slot& slot, char* start, size_t keep) {
  const size_t written = (slot.touched + kHugePage - 1) & ~(kHugePage - 1);
  if (written > keep)
    (void)::madvise(start + keep, written - keep, MADV_DONTNEED);
  const size_t touched = std::min(slot.touched, keep);
  slot = Slot{};
  slot.touched = touched;
}

Header* header_of(const void* p) {
  return reinterpret_cast<Header*>(
      const_cast<char*>(static_cast<const char*>(p) - kHeader));
}

}  // namespace

Scope::Scope() : was_(t_active) {
  t_active = true;
}

Scope::~Scope() {
  t_active = was_;
}

bool active() {
  return t_active;
}

void* allocate(size_t size, bool zeroed) {
  Slot* slot = own_slot();
  if (slot == nullptr || size > kSlotSize - kHeader) return nullptr;
  const size_t size_class = class_of(size + kHeader);
  char* block = static_cast<char*>(slot->free[size_class]);
  bool dirty = block != nullptr;
  if (dirty) {
    slot->free[size_class] = reinterpret_cast<Header*>(block)->next_free;
  } else {
    const size_t bytes = class_bytes(size_class);
    if (bytes > kSlotSize - slot->used) return nullptr;
    block = slot_start(static_cast<size_t>(t_slot)) + slot->used;
    dirty = slot->used < slot->touched;
    slot->used += bytes;
    slot->touched = std::max(slot->touched, slot->used);
  }
  auto* header = reinterpret_cast<Header*>(block);
  header->size_class = size_class;
  header->next_free = nullptr;
  ++slot->live;
  if (zeroed && dirty) std::memset(block + kHeader, 0, size);
  return block + kHeader;
}

bool owns(const void* p) {
  const uintptr_t base = region_base.load(std::memory_order_acquire);
  return base != 0 &&
         reinterpret_cast<uintptr_t>(p) - base < kSlots * kSlotSize;
}

size_t capacity(const void* p) {
  return class_bytes(header_of(p)->size_class) - kHeader;
}

void release(void* p) {
  Header* header = header_of(p);
  const size_t index =
      (reinterpret_cast<uintptr_t>(header) - region_base.load()) >> kSlotShift;
  if (t_slot < 0 || index != static_cast<size_t>(t_slot)) return;
  Slot& slot = slots[index];
  header->next_free = slot.free[header->size_class];
  slot.free[header->size_class] = header;
  if (--slot.live == 0) start_over(slot, slot_start(index), kWarm);
}

Holding holding() {
  if (t_slot < 0) return {};
  return {t_slot, slots[t_slot].live};
}

bool release_all(Holding held) {
  if (t_slot < 0 || held.live == 0 || held != holding()) return false;
  start_over(slots[t_slot], slot_start(static_cast<size_t>(t_slot)), kWarm);
  return true;
}

void hand_back() {
  if (t_slot < 0) return;
  Slot& slot = slots[t_slot];
  if (slot.live == 0)
    start_over(slot, slot_start(static_cast<size_t>(t_slot)), 0);
}

}  // namespace railvane::parse_region
