#include "commands/args.hpp"

#include <fmt/format.h>

#include "base/app_error.hpp"

namespace kalvo::commands {

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float: {
      auto text = fmt::format("{}", value.get<double>());
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

void Args::fail(std::string_view key, std::string_view message) const {
  throw CommandError(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, message));
}

const Json& Args::required(std::string_view key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return *it;
  }
  fail(key, fmt::format("command {} missing required key {}", command_, key));
}

const Json* Args::optional(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::text(std::string_view key) const {
  const Json& v = required(key);
  if (!v.is_string())
    fail(key, fmt::format("invalid type: {}, expected a string", describe_json(v)));
  return v.get<std::string>();
}

uint64_t Args::unsigned_integer(std::string_view key) const {
  const Json& v = required(key);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    // A signed integer arrives only from values built in code; non-negative ones are fine.
    if (v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    fail(key, fmt::format("invalid value: {}, expected usize", describe_json(v)));
  }
  fail(key, fmt::format("invalid type: {}, expected usize", describe_json(v)));
}

bool selects_english(std::string_view lang) {
  return lang.size() == 2 && (lang[0] == 'e' || lang[0] == 'E') &&
         (lang[1] == 'n' || lang[1] == 'N');
}

}  // namespace kalvo::commands
