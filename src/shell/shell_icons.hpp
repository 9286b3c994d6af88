#pragma once

#include <array>
#include <cstddef>

namespace kalvo::shell {

struct EmbeddedPng {
  const unsigned char* data;
  std::size_t size;
};

// The window's icons (32, 128 and 256 pixels), compiled in from src/shell/icons/.
extern const std::array<EmbeddedPng, 3> kWindowIcons;

}  // namespace kalvo::shell
