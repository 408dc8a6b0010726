#pragma once
// Fresh memory made present ahead of its first use.

#include <cstddef>

namespace railvane {

// Makes the whole pages under [data, data + bytes) present and writable in
// one system call. A fresh block of hundreds of KiB otherwise takes a page
// fault per 4 KiB on first write, and each fault costs far more than the
// page itself on a virtual machine. Changes no byte; does nothing where the
// system cannot (an older kernel, say).
void populate_pages(void* data, size_t bytes);

}  // namespace railvane
