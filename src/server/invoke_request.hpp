#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "commands/registry.hpp"

namespace kalvo::server {

struct InvokeRequest {
  std::string cmd;
  commands::Json args;  // {} when absent or null
};

// Decodes one request body as `kalvo invoke` decodes one line; the error is the whole
// answer text, "invalid request: …".
std::variant<InvokeRequest, std::string> decode_invoke_request(std::string_view body);

// The compact one-line form `kalvo invoke` writes.
std::string compact_json(const commands::Json& j);

}  // namespace kalvo::server
