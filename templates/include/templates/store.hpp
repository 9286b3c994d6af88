#pragma once

#include <span>
#include <string_view>

namespace kalvo::templates {

// The workbooks the application carries, written byte for byte on request.
enum class TemplateId {
  Secclass,         // "secclass-v2.0.xlsx"
  WbsBspt,          // "bspt-wbs-articulado-v01-2025.xlsx"
  CustomBase,       // "personalizado-base.xlsx"
  CustomBaseEn,     // "personalizado-base-en.xlsx"
  CustomExample,    // "personalizado-exemplo-edificio.xlsx"
  CustomExampleEn,  // "personalizado-exemplo-edificio-en.xlsx"
};

struct Workbook {
  TemplateId id;
  std::string_view file_name;
  std::string_view bytes;  // static storage, valid for the whole process
};

const Workbook& workbook(TemplateId id);

// All six, in the order of TemplateId.
std::span<const Workbook> all_workbooks();

// True when the build embedded the published SECClasS tables instead of our sample.
bool secclass_is_published();

}  // namespace kalvo::templates
