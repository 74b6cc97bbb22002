#pragma once

namespace folio::platform {

// Gives memory the allocator holds free back to the system, when there is enough of it to be worth it (tens of
// megabytes). A load frees large buffers (drawn metafiles, the event stream) that the allocator would otherwise
// keep for later; returning them keeps the peak of a long run near that of its largest file. Costs up to a few
// milliseconds; call it between files, not in loops.
void return_free_memory();

} // namespace folio::platform
