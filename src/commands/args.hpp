#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/registry.hpp"

namespace kalvo::commands {

// Decodes a command's argument object as the bridge does. Every failure throws
// CommandError("invalid args `KEY` for command `NAME`: MESSAGE").
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::string text(std::string_view key) const;
  uint64_t unsigned_integer(std::string_view key) const;
  // The value under a required key, for the caller to decode further.
  const Json& required(std::string_view key) const;
  // The value under an optional key; nullptr when the key is absent or null.
  const Json* optional(std::string_view key) const;

  [[noreturn]] void fail(std::string_view key, std::string_view message) const;

  std::string_view command() const noexcept { return command_; }

 private:
  std::string_view command_;
  const Json& args_;
};

// A command's `lang`: English only for a two-letter "en" in any letter case; "en-GB", "pt" or ""
// stay Portuguese.
bool selects_english(std::string_view lang);

// How the decoder names a JSON value in its messages: "integer `5`", "string \"a\"", "null".
std::string describe_json(const Json& value);

}  // namespace kalvo::commands
