#include "base/app_error.hpp"
#include "parsers/workbook.hpp"

namespace kalvo {

LoadedWorkbook read_workbook(const std::string& path) {
  (void)path;
  throw AppError(AppError::Kind::ExcelProcessing, "reader not built yet");
}

}  // namespace kalvo
