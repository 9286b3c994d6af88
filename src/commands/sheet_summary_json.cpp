#include "commands/sheet_summary_json.hpp"

namespace kalvo::commands {

Json to_json(const SheetSummary& summary) {
  Json j = Json::object();
  j["name"] = summary.name;
  j["row_count"] = summary.row_count;
  j["col_count"] = summary.col_count;
  j["columns"] = summary.columns;
  j["is_secclass_compatible"] = summary.is_secclass_compatible;
  j["is_wbs_compatible"] = summary.is_wbs_compatible;
  j["is_secclass_v2"] = summary.is_secclass_v2;
  return j;
}

Json to_json(const std::vector<SheetSummary>& summaries) {
  Json j = Json::array();
  for (const auto& s : summaries) j.push_back(to_json(s));
  return j;
}

namespace {

Json name_or_null(const std::optional<std::string>& name) {
  return name ? Json(*name) : Json(nullptr);
}

Json page_name(const std::optional<ClassificationKind>& page) {
  if (!page) return nullptr;
  switch (*page) {
    case ClassificationKind::SecClass:
      return "secclass";
    case ClassificationKind::Wbs:
      return "wbs";
    case ClassificationKind::Custom:
      break;
  }
  return "custom";
}

}  // namespace

Json to_json(const WorkbookDescription& description) {
  Json j = Json::object();
  j["suggested_page"] = page_name(description.suggested_page);
  j["secclass_tables"] = description.secclass_tables;
  j["wbs_sheet"] = name_or_null(description.wbs_sheet);
  j["wbs_is_bspt"] = description.wbs_is_bspt;
  j["custom_sheet"] = name_or_null(description.custom_sheet);
  j["bspt_sheets"] = description.bspt_sheets;
  // Only for a workbook that has one, so that every other answer stays as it was.
  if (const auto& system = description.custom_system) {
    Json s = Json::object();
    if (system->name) s["name"] = *system->name;
    if (system->edition_version) s["edition_version"] = *system->edition_version;
    if (const auto& date = system->edition_date)
      s["edition_date"] = {{"year", date->year}, {"month", date->month}, {"day", date->day}};
    if (system->description) s["description"] = *system->description;
    if (system->source) s["source"] = *system->source;
    s["explicit_tree"] = system->explicit_tree;
    j["custom_system"] = std::move(s);
  }
  return j;
}

}  // namespace kalvo::commands
