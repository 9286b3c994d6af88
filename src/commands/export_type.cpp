#include "commands/export_type.hpp"

#include <fmt/format.h>

#include <string>

namespace kalvo::commands {

static_assert(
    [] {
      for (size_t i = 0; i < kExportKinds.size(); ++i)
        if (static_cast<size_t>(kExportKinds[i].type) != i) return false;
      return true;
    }(),
    "kExportKinds is indexed by ExportType");

ExportType decode_export_type(const Args& a, std::string_view key) {
  const Json& v = a.required(key);
  // The bridge would also take the map form {"Wbs": null}; only the strings are accepted.
  if (v.is_object()) a.fail(key, "invalid type: map, expected a string");
  if (!v.is_string())
    a.fail(key, fmt::format("invalid type: {}, expected string or map", describe_json(v)));
  const auto& s = v.get_ref<const std::string&>();
  for (const ExportKind& kind : kExportKinds) {
    if (s == kind.name) return kind.type;
  }
  a.fail(key, fmt::format("unknown variant `{}`, expected one of `SecClass`, `Wbs`, `Custom`", s));
}

}  // namespace kalvo::commands
