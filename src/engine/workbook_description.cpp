#include "engine/workbook_description.hpp"

#include "engine/bspt_header.hpp"
#include "engine/custom_converter.hpp"
#include "engine/sheet_summary.hpp"

namespace kalvo {

bool is_bspt_sheet(const SheetData& sheet) {
  return sheet.row_count() >= 3 && match_bspt_header(sheet.row(2)).has_value();
}

WorkbookDescription describe_workbook(const LoadedWorkbook& workbook) {
  WorkbookDescription d;
  const NamedSheet* working = nullptr;
  for (const auto& sheet : workbook.sheets) {
    if (is_secclass_v2_table(sheet.data)) d.secclass_tables.push_back(sheet.name);
    if (!is_wbs_compatible_name(sheet.name)) continue;
    if (!working) working = &sheet;
    if (is_bspt_sheet(sheet.data)) d.bspt_sheets.push_back(sheet.name);
  }
  const bool compatible = working != nullptr;
  if (!working && !workbook.sheets.empty()) working = &workbook.sheets.front();
  if (working) {
    d.wbs_sheet = working->name;
    d.wbs_is_bspt = is_bspt_sheet(working->data);
  }
  if (const NamedSheet* custom = find_custom_sheet(workbook)) {
    d.custom_sheet = custom->name;
    if (SystemSheet system = read_system_sheet(workbook);
        system.has_metadata() || system.explicit_tree)
      d.custom_system = std::move(system);
  }

  if (!d.secclass_tables.empty()) {
    d.suggested_page = ClassificationKind::SecClass;
  } else if (compatible && d.wbs_is_bspt) {
    d.suggested_page = ClassificationKind::Wbs;
  } else if (d.custom_sheet) {
    d.suggested_page = ClassificationKind::Custom;
  }
  return d;
}

SheetFilter sheets_describing(ClassificationKind kind) {
  SheetFilter filter;
  switch (kind) {
    case ClassificationKind::SecClass:
      // A table is told by its first two rows alone.
      filter.head_rows = 2;
      filter.by_head = is_secclass_v2_table;
      break;
    case ClassificationKind::Wbs:
      filter.by_name = is_wbs_compatible_name;
      break;
    case ClassificationKind::Custom:
      filter.by_name = [](std::string_view name) {
        return is_custom_sheet_name(name) || is_system_sheet_name(name);
      };
      break;
  }
  return filter;
}

std::vector<std::string> plan_conversion(ClassificationKind kind,
                                         const WorkbookDescription& description) {
  switch (kind) {
    case ClassificationKind::SecClass:
      return description.secclass_tables;
    case ClassificationKind::Wbs:
      if (description.wbs_sheet && is_wbs_compatible_name(*description.wbs_sheet))
        return {*description.wbs_sheet};
      return {};
    case ClassificationKind::Custom:
      break;
  }
  return {};
}

}  // namespace kalvo
