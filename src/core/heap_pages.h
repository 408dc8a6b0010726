#pragma once
// Huge pages for the C library's heaps: the main heap's for the whole run,
// the worker threads' while the module indexes are built. The indexes put
// most of a run's memory in place, a little at a time on every worker; in 4 KiB
// pages each page costs a fault, and on a virtual machine a fault costs far
// more than the page. In 2 MiB pages the faults are few and the address cache
// misses less. A worker's heap then holds its top in a partly used huge page,
// so the advice is taken back once the indexes are built: the pages the rest of
// the run adds fill those first.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace railvane {

// Grows the main heap once by a window most runs never leave, and advises
// the window (see heap_pages.cpp). Call once at start-up, before any thread
// starts. Never changes a result.
void advise_huge_pages_for_main_heap();

// From now on, each thread that drains a parallel_for advises the C
// library's heap it allocates from, when that heap is one of its own (not
// the main heap, advised above). Call once at
// start-up, before any thread starts. Never changes a result.
void begin_huge_pages_for_worker_heaps();

// Advises the calling thread's heap, once per thread, while the advice is
// on (see above); parallel_for calls it.
void advise_huge_pages_for_this_heap();

// For a thread about to do a worker's share of the index: moves what its
// heap serves from now on past the heap's first 2 MiB, into the advised
// huge pages, once per thread, while the advice is on. glibc writes a
// heap's own records before any advice can come, so its first 2 MiB stay
// in small pages, each a fault as the heap fills it: on 8 cores, 2,800 of
// a 3,500-file tree's 8,500 faults, and 2-8 % of the processor time of
// real trees. The front is held by blocks never freed and never written,
// which cost address space only. Only for threads that parse: a heap
// barely used would fill a huge page for little.
void skip_front_of_this_heap();

// Takes the advice back from every heap given it, and gives it to no
// further one: the heaps grow in small pages from here. Idempotent.
void end_huge_pages_for_worker_heaps();

// Whether `maps` (the text of /proc/self/maps, in address order) shows
// [begin, begin + size) wholly mapped, by anonymous private mappings only:
// what a heap the C library reserved for a thread looks like (the kernel
// may have merged it with a neighbouring one), and no file, stack or hole.
bool maps_show_anonymous_range(std::string_view maps, uintptr_t begin,
                               size_t size);

}  // namespace railvane
