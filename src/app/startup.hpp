#pragma once

#include <memory>

#include "commands/dispatcher.hpp"
#include "commands/registry.hpp"

namespace kalvo::app {

inline constexpr const char* kProductName = "Velmo Kalvo";
inline constexpr const char* kVersion = "2.0.6";

// Start-up shared by every host: logging from the environment, the state dated today and
// the command table.
struct Backend {
  std::shared_ptr<commands::Registry> registry;
  std::shared_ptr<SharedAppState> state;
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

Backend start_backend();

}  // namespace kalvo::app
