#pragma once

namespace folio::platform {

// Gives memory the allocator holds free back to the system. A load frees large buffers (drawn metafiles, the event
// stream) that the allocator would otherwise keep for later; returning them after each file keeps the peak of a
// long run near that of its largest file. Costs about a millisecond; call it between files, not in loops.
void return_free_memory();

} // namespace folio::platform
