#include "commands/result_json.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

namespace kalvo::commands {
namespace {

[[noreturn]] void fail(const Args& args, std::string_view key, const std::string& message) {
  args.fail(key, message);
}

bool decode_boolean(const Args& args, std::string_view key, const Json& v) {
  if (!v.is_boolean())
    fail(args, key, fmt::format("invalid type: {}, expected a boolean", describe_json(v)));
  return v.get<bool>();
}

std::vector<std::string> decode_texts(const Args& args, std::string_view key, const Json& v) {
  if (!v.is_array())
    fail(args, key, fmt::format("invalid type: {}, expected a sequence", describe_json(v)));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string())
      fail(args, key, fmt::format("invalid type: {}, expected a string", describe_json(item)));
    out.push_back(item.get<std::string>());
  }
  return out;
}

template <typename Record>
struct Field {
  std::string_view name;
  void (*decode)(const Args&, std::string_view key, const Json&, Record&);
};

// Decodes a record the way the bridge does: from an object, fields in the object's own order
// (unknown keys ignored, missing ones reported after), or from an array holding the fields in
// declaration order.
template <typename Record, size_t N>
Record decode_record(const Args& args, std::string_view key, std::string_view type_name,
                     const std::array<Field<Record>, N>& fields) {
  const Json& value = args.required(key);
  Record record{};
  if (value.is_array()) {
    for (size_t i = 0; i < N; ++i) {
      if (i >= value.size())
        fail(args, key,
             fmt::format("invalid length {}, expected struct {} with {} element{}", i, type_name, N,
                         N == 1 ? "" : "s"));
      fields[i].decode(args, key, value[i], record);
    }
    if (value.size() > N)
      fail(args, key,
           fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    return record;
  }
  if (!value.is_object())
    fail(args, key,
         fmt::format("invalid type: {}, expected struct {}", describe_json(value), type_name));
  std::array<bool, N> seen{};
  for (const auto& [name, field_value] : value.items()) {
    for (size_t i = 0; i < N; ++i) {
      if (fields[i].name != name) continue;
      fields[i].decode(args, key, field_value, record);
      seen[i] = true;
    }
  }
  for (size_t i = 0; i < N; ++i) {
    if (!seen[i]) fail(args, key, fmt::format("missing field `{}`", fields[i].name));
  }
  return record;
}

}  // namespace

Json to_json(const ValidationIssue& issue) {
  Json j = Json::object();
  j["issue_type"] = std::string(issue_type_name(issue.issue_type));
  j["message"] = issue.message;
  j["sheet"] = issue.sheet;
  j["row"] = issue.row ? Json(*issue.row) : Json(nullptr);
  return j;
}

Json to_json(const ValidationResult& result) {
  Json issues = Json::array();
  for (const auto& issue : result.issues) issues.push_back(to_json(issue));
  Json j = Json::object();
  j["is_valid"] = result.is_valid;
  j["issues"] = std::move(issues);
  return j;
}

Json to_json(const SecclassConvertResult& result) {
  Json stats = Json::object();
  stats["tables_processed"] = result.stats.tables_processed;
  stats["rows_processed"] = result.stats.rows_processed;
  stats["intermediate_nodes_created"] = result.stats.intermediate_nodes_created;
  Json j = Json::object();
  j["node_count"] = result.node_count;
  j["validation"] = to_json(result.validation);
  j["stats"] = std::move(stats);
  return j;
}

Json to_json(const WbsConvertResult& result) {
  Json stats = Json::object();
  stats["groups"] = result.stats.groups;
  stats["articles"] = result.stats.articles;
  stats["informatives_created"] = result.stats.informatives_created;
  stats["examples_created"] = result.stats.examples_created;
  Json j = Json::object();
  j["node_count"] = result.node_count;
  j["validation"] = to_json(result.validation);
  j["bspt_detected"] = result.bspt_detected;
  j["system_name"] = result.system_name ? Json(*result.system_name) : Json(nullptr);
  j["stats"] = std::move(stats);
  return j;
}

Json to_json(const CustomConvertResult& result) {
  Json j = Json::object();
  j["node_count"] = result.node_count;
  j["validation"] = to_json(result.validation);
  return j;
}

SecclassConvertOptions decode_secclass_options(const Args& args, std::string_view key) {
  static constexpr std::array<Field<SecclassConvertOptions>, 1> kFields = {{
      {"sheet_names", [](const Args& a, std::string_view k, const Json& v,
                         SecclassConvertOptions& o) { o.sheet_names = decode_texts(a, k, v); }},
  }};
  return decode_record(args, key, "SecclassConvertOptions", kFields);
}

WbsConvertOptions decode_wbs_options(const Args& args, std::string_view key) {
  static constexpr std::array<Field<WbsConvertOptions>, 2> kFields = {{
      {"include_informatives",
       [](const Args& a, std::string_view k, const Json& v, WbsConvertOptions& o) {
         o.include_informatives = decode_boolean(a, k, v);
       }},
      {"include_examples",
       [](const Args& a, std::string_view k, const Json& v, WbsConvertOptions& o) {
         o.include_examples = decode_boolean(a, k, v);
       }},
  }};
  return decode_record(args, key, "WbsConvertOptions", kFields);
}

}  // namespace kalvo::commands
