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

}  // namespace kalvo::commands
