#include "support/xlsx_fixture.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <system_error>

#include "support/paths.hpp"

namespace kalvo::test {

void write_xlsx(const std::filesystem::path& path, const std::vector<FixtureSheet>& sheets) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  options.use_zip64 = LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(path.string().c_str(), &options);
  ASSERT_NE(wb, nullptr);
  for (const auto& sheet : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name.c_str());
    ASSERT_NE(ws, nullptr) << "bad sheet name " << sheet.name;
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
      for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
        auto row = static_cast<lxw_row_t>(sheet.first_row + r);
        auto col = static_cast<lxw_col_t>(sheet.first_col + c);
        const auto& v = sheet.rows[r][c].value;
        if (auto* s = std::get_if<std::string>(&v)) {
          worksheet_write_string(ws, row, col, s->c_str(), nullptr);
        } else if (auto* d = std::get_if<double>(&v)) {
          worksheet_write_number(ws, row, col, *d, nullptr);
        } else if (auto* b = std::get_if<bool>(&v)) {
          worksheet_write_boolean(ws, row, col, *b ? 1 : 0, nullptr);
        }
      }
    }
  }
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR) << "cannot write " << path;
}

std::filesystem::path fixture_dir() {
  // Removed when the test program ends, so runs leave nothing in the temporary folder.
  struct Owned {
    std::filesystem::path path;
    ~Owned() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Owned dir{make_temp_dir("kalvo-fixtures")};
  return dir.path;
}

}  // namespace kalvo::test
