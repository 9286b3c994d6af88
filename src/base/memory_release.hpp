#pragma once

namespace kalvo {

// Hands memory the allocator holds free back to it and to the system. A pass that fills and
// drops many small blocks (a validation's set of a million codes) leaves them cached per size,
// where the next pass's larger blocks cannot use them; releasing them merges that memory so a
// tree built next reuses it instead of growing the process (bench/memory-release: a session
// of two loads and three conversions of a million rows peaks at about 380 MiB with it, 440 MiB
// without, in the same time). Safe while other commands run: the allocator locks each arena it
// trims. Does nothing where the C library has no such call.
void release_free_memory() noexcept;

// For a process that runs one command and exits: the allocator grows its heaps in large steps
// and keeps what is freed, and blocks below 32 MiB come from the heaps rather than mappings of
// their own. Each growth, mapping and unmapping otherwise stops the other threads' page faults
// (they share one lock), which is most of a workbook load's system time; memory freed is
// reused instead of faulted in afresh. Not for a long-running process, whose memory is to go
// back to the system. Does nothing where the C library has no such settings.
void keep_heap_for_one_command() noexcept;

}  // namespace kalvo
