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

// A request's text parsed within the limits: any JSON value, or the refusal in `error`. For a
// host whose messages carry a request inside an envelope of their own (the desktop's).
struct Parsed {
  Json value;
  std::string error;  // "invalid request: …"
  bool refused() const noexcept { return !error.empty(); }
};
Parsed parse_within_limits(std::string_view text);

// The value of the top-level member `key` of a text that parse_within_limits refused (too
// long, too deep, not JSON), read without building the rest, so that a host can still name the
// call it refuses: a scalar, or null when the text has no such member before its fault.
Json member_of_refused(std::string_view text, std::string_view key);

// Decodes one request from its text (a line of `kalvo invoke`, the body of a POST).
Request decode_request(std::string_view text);

// The request for command `cmd` with the value found under `args` (null when there is none):
// null is {}, anything else but an object is refused.
Request make_request(std::string cmd, Json args);

// The refusal of a request whose text ran past kMaxRequestBytes (a host that reads in pieces
// stops before holding it whole).
Request oversized_request();

}  // namespace kalvo::commands
