#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/registry.hpp"

namespace kalvo::commands {

// What a host accepts as one request `{"cmd": NAME, "args": {...}}` before any command runs.
// Deeper nesting would cost the JSON copies their stack (a few hundred thousand levels end the
// process); a longer request is no request any interface sends.
inline constexpr size_t kMaxRequestDepth = 512;
inline constexpr size_t kMaxRequestBytes = size_t{16} << 20;

struct Request {
  std::string cmd;
  Json args;  // always an object: a missing or null `args` is {}
  // Set when the request is refused: "invalid request: …", the whole text of the answer.
  std::string error;
  bool refused() const noexcept { return !error.empty(); }
};

// Decodes one request from its text (a line of `kalvo invoke`, the body of a POST).
Request decode_request(std::string_view text);

// The refusal of a request whose text ran past kMaxRequestBytes (a host that reads in pieces
// stops before holding it whole).
Request oversized_request();

// Whether the request's `path` argument is a text holding a NUL character. The commands
// refuse such a path themselves, with their own error prefix (kPathWithNul after it); a host
// that checks paths before running a command (the browser host's private folder) asks this
// first, so that no check ever sees the path cut at the NUL.
bool path_argument_has_nul(const Json& args);

// The answer to a refused request: {"err": "invalid request: …"}.
Json refusal_answer(const Request& refused);

}  // namespace kalvo::commands
