#pragma once

namespace kalvo {

// The processors this process may run on (its affinity mask where the system has one), at
// least 1. Work split for more threads than this only waits its turn.
unsigned usable_cpus() noexcept;

}  // namespace kalvo
