#include "commands/metadata_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kalvo::commands {
namespace {

std::string decode_string(const Args& a, std::string_view key, const Json& v) {
  if (!v.is_string())
    a.fail(key, fmt::format("invalid type: {}, expected a string", describe_json(v)));
  return v.get<std::string>();
}

// An integer that fits T; a fraction, a text or a value out of range is refused.
template <class T>
T decode_integer(const Args& a, std::string_view key, const Json& v, std::string_view type) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
    const uint64_t u =
        v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      a.fail(key, fmt::format("invalid value: integer `{}`, expected {}", u, type));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i < static_cast<int64_t>(std::numeric_limits<T>::min()))
      a.fail(key, fmt::format("invalid value: integer `{}`, expected {}", i, type));
    return static_cast<T>(i);
  }
  a.fail(key, fmt::format("invalid type: {}, expected {}", describe_json(v), type));
}

// Decodes a record given as an object (fields by name) or an array (fields in order), as the
// bridge's decoder does: values of present fields are checked in key order, then the first
// missing field is reported; an array must hold exactly the fields.
template <size_t N, class Decode>
void decode_record(const Args& a, std::string_view key, const Json& v, std::string_view name,
                   const std::array<std::string_view, N>& fields, Decode&& decode_field) {
  if (v.is_array()) {
    for (size_t i = 0; i < N; ++i) {
      if (i >= v.size())
        a.fail(key,
               fmt::format("invalid length {}, expected struct {} with {} elements", i, name, N));
      decode_field(i, v[i]);
    }
    if (v.size() > N)
      a.fail(key, fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    return;
  }
  if (!v.is_object())
    a.fail(key, fmt::format("invalid type: {}, expected struct {}", describe_json(v), name));
  std::array<size_t, N> order;
  for (size_t i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return fields[x] < fields[y]; });
  std::array<bool, N> present{};
  for (size_t i : order) {
    auto it = v.find(fields[i]);
    if (it == v.end()) continue;
    decode_field(i, *it);
    present[i] = true;
  }
  for (size_t i = 0; i < N; ++i) {
    if (!present[i]) a.fail(key, fmt::format("missing field `{}`", fields[i]));
  }
}

EditionDate decode_date(const Args& a, std::string_view key, const Json& v) {
  static constexpr std::array<std::string_view, 3> kFields = {"year", "month", "day"};
  EditionDate d;
  decode_record(a, key, v, "EditionDate", kFields, [&](size_t i, const Json& f) {
    switch (i) {
      case 0:
        d.year = decode_integer<int32_t>(a, key, f, "i32");
        break;
      case 1:
        d.month = decode_integer<uint32_t>(a, key, f, "u32");
        break;
      default:
        d.day = decode_integer<uint32_t>(a, key, f, "u32");
        break;
    }
  });
  return d;
}

}  // namespace

SystemMetadata decode_system_metadata(const Args& a, std::string_view key, const Json& value) {
  static constexpr std::array<std::string_view, 5> kFields = {
      "name", "edition_version", "edition_date", "description", "source"};
  SystemMetadata m;
  decode_record(a, key, value, "SystemMetadata", kFields, [&](size_t i, const Json& f) {
    switch (i) {
      case 0:
        m.name = decode_string(a, key, f);
        break;
      case 1:
        m.edition_version = decode_string(a, key, f);
        break;
      case 2:
        m.edition_date = decode_date(a, key, f);
        break;
      case 3:
        m.description = decode_string(a, key, f);
        break;
      default:
        m.source = decode_string(a, key, f);
        break;
    }
  });
  return m;
}

std::optional<SystemMetadata> decode_optional_metadata(const Args& a, std::string_view key) {
  const Json* v = a.optional(key);
  if (!v) return std::nullopt;
  return decode_system_metadata(a, key, *v);
}

Json to_json(const SystemMetadata& m) {
  Json date = Json::object();
  date["year"] = m.edition_date.year;
  date["month"] = m.edition_date.month;
  date["day"] = m.edition_date.day;
  Json j = Json::object();
  j["name"] = m.name;
  j["edition_version"] = m.edition_version;
  j["edition_date"] = std::move(date);
  j["description"] = m.description;
  j["source"] = m.source;
  return j;
}

}  // namespace kalvo::commands
