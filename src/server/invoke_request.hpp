#pragma once

#include <string>
#include <string_view>

#include "commands/registry.hpp"

namespace kalvo::server {

// The compact one-line form `kalvo invoke` writes.
std::string compact_json(const commands::Json& j);

}  // namespace kalvo::server
