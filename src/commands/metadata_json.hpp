#pragma once

#include <optional>
#include <string_view>

#include "base/system_metadata.hpp"
#include "commands/args.hpp"
#include "commands/registry.hpp"

namespace kalvo::commands {

// A SystemMetadata from its JSON form: an object with the five keys (others ignored) or an
// array of the five values in field order; the date likewise as an object or [y, m, d].
// Failures are reported under `key` with the bridge's texts.
SystemMetadata decode_system_metadata(const Args& args, std::string_view key, const Json& value);

// The metadata under `key`, or nothing when it is absent or null.
std::optional<SystemMetadata> decode_optional_metadata(const Args& args, std::string_view key);

// The object form, keys in field order.
Json to_json(const SystemMetadata& metadata);

}  // namespace kalvo::commands
