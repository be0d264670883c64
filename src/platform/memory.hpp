// Fresh memory that is about to be filled at once: a read buffer, a
// loaded database, a table. Each 4 KiB page of fresh memory costs a fault
// when it is first touched, and on a virtual machine such a fault was
// measured at about 15 µs, where mapping a range of pages in one call cost
// about 1 µs a page (the first write to each page still costs something
// there). Both calls are only advice: where the kernel does not take it,
// pages are mapped on first touch as before, and what memory holds never
// changes. Safe from any thread.
#pragma once

#include <cstddef>

namespace sv::platform {

// Maps in the pages that hold [data, data + size) now.
void Prefault(void* data, size_t size);

// Asks for 2 MiB pages behind the part of [data, data + size) that they
// can cover whole.
void PreferLargePages(void* data, size_t size);

}  // namespace sv::platform
