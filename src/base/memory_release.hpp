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

}  // namespace kalvo
