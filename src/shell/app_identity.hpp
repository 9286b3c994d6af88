#pragma once

#include "app/startup.hpp"

namespace kalvo::shell {

inline constexpr const char* kExecutableName = "velmo-kalvo";
inline constexpr const char* kDescription = "Velmo Kalvo — Archicad Classification Converter";

// The one window the application creates.
struct WindowSpec {
  const char* label = "main";
  const char* title = "Velmo Kalvo";
  int width = 1200;
  int height = 800;
  int min_width = 900;
  int min_height = 600;
};
inline constexpr WindowSpec kMainWindow{};

// The interface is served from this origin only; nothing else reaches the bridge.
inline constexpr const char* kUiScheme = "kalvo";
inline constexpr const char* kUiOrigin = "kalvo://app";
inline constexpr const char* kUiStartUrl = "kalvo://app/index.html";

}  // namespace kalvo::shell
