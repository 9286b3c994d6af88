#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace kalvo::test {

// One cell of a fixture workbook: nothing, text, a number or a boolean.
struct FixtureCell {
  std::variant<std::monostate, std::string, double, bool> value;
  FixtureCell() = default;
  FixtureCell(const char* s) : value(std::string(s)) {}
  FixtureCell(std::string s) : value(std::move(s)) {}
  FixtureCell(double d) : value(d) {}
  FixtureCell(int i) : value(static_cast<double>(i)) {}
  static FixtureCell boolean(bool b) {
    FixtureCell c;
    c.value = b;
    return c;
  }
};

using FixtureRow = std::vector<FixtureCell>;

struct FixtureSheet {
  std::string name;
  std::vector<FixtureRow> rows;
  uint32_t first_row = 0;  // 0-based sheet row of rows[0]
  uint16_t first_col = 0;  // 0-based sheet column of each row's first cell
};

// Writes a workbook with libxlsxwriter (shared strings, as spreadsheet programs do).
// Fails the current test on error.
void write_xlsx(const std::filesystem::path& path, const std::vector<FixtureSheet>& sheets);

// A folder for the test's files, removed at process exit is not promised.
std::filesystem::path fixture_dir();

// A file of that folder.
inline std::filesystem::path fixture(const std::string& name) { return fixture_dir() / name; }

}  // namespace kalvo::test
