#pragma once

#include <cstddef>

namespace folio::platform {

// Makes the first `size` bytes of a freshly allocated block of `capacity` bytes resident in one go, backed by large
// pages where whole ones fit, before the caller writes all of them (a page's raster): page by page, the first write
// to each 4 KiB of an 8 MB buffer is a fault of its own, and faults are costly in virtual machines. Blocks under a
// megabyte are left alone; the contents are unchanged either way, and nothing is done where the system cannot.
void prepare_for_writing(void* block, std::size_t size, std::size_t capacity);

// Gives memory the allocator holds free back to the system, when there is enough of it to be worth it (tens of
// megabytes). A load frees large buffers (drawn metafiles, the event stream) that the allocator would
// otherwise keep for later; returning them keeps the peak of a long run near that of its largest file. Costs up to a
// few milliseconds; call it between files, not in loops.
void return_free_memory();

// Gives back the memory the allocator holds free when it is more than `bytes`: while a large drawing runs on one
// thread, so that what the other threads free meanwhile (the shared heap's churn) does not stay resident beside it.
void return_free_memory_above(std::size_t bytes);

// Gives back all the memory the allocator holds free, however little: before a step that takes tens of megabytes at
// once (a poster's drawing at 300 dpi), so that what the step takes is not added to what the load left free.
void return_all_free_memory();

// Makes threads started from now on allocate from one shared heap instead of one each. Memory a thread frees is
// then at hand for the others, and return_free_memory can give all of it back: a thread's own heap keeps its free
// top (tens of megabytes after a large picture) for good. For runs that convert files on several threads.
void share_one_heap();

// Fixes where the allocator puts large buffers and when it gives the top of its heap back, for a process that
// converts files: buffers of 8 MiB and more (a poster's whole picture) are mapped on their own and returned as soon
// as they are freed, smaller ones are reused from the heap, whose top is given back above 16 MiB free. Left alone,
// the allocator starts by mapping and returning every buffer over 128 KiB and then raises both limits to the largest
// buffer it has freed, so a conversion first pays page faults for buffers it could have reused and then keeps tens of
// megabytes it no longer needs. Every thread allocates from that one heap, and most of the first 14 MiB it hands out
// are backed by 2 MiB pages where the system offers them on request, so that writing a small publication's pictures and
// drawings for the first time costs a handful of page faults rather than hundreds. Call once, before the first file and
// before any thread starts.
void set_heap_for_conversions();

} // namespace folio::platform
