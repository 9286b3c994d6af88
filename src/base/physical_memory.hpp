#pragma once

#include <cstdint>

namespace kalvo {

// The machine's physical memory in bytes (16 GiB where the system does not tell).
uint64_t physical_memory_bytes() noexcept;

}  // namespace kalvo
