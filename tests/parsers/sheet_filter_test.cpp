// Reading only the sheets a caller keeps: a sheet kept gives exactly what a whole read gives, a
// sheet left out is not parsed, and the first rows that decide are those of the whole sheet,
// however its cells are written.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/executor.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/files.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using test::SheetDef;

// Shared strings of the fixtures.
const std::vector<std::string> kStrings = {"<t>Co</t>",      "<t>Complexos</t>", "<t>Código</t>",
                                           "<t>Título</t>",  "<t>Nível</t>",     "<t>Co_10</t>",
                                           "<t>Prisões</t>", "<t>Tabela</t>"};

std::string s(const std::string& ref, int index) {
  return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
std::string text(const std::string& ref, const std::string& t) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
}
std::string row(int r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}
const std::string kTitleRow = row(1, s("A1", 0) + s("B1", 1));
const std::string kHeaderRow = row(2, s("A2", 2) + s("B2", 3) + s("C2", 4));
const std::string kItemRow = row(3, s("A3", 5) + s("B3", 6) + "<c r=\"C3\"><v>2</v></c>");

// What a conversion asks: row 2 of the sheet starts with the code header.
bool code_header_in_row_2(const SheetData& head) {
  return head.row_count() >= 2 && head.cell(1, 0) == "Código";
}

std::vector<std::string> names_of(const LoadedWorkbook& wb) {
  std::vector<std::string> out;
  for (const auto& s : wb.sheets) out.push_back(s.name);
  return out;
}

void expect_same_cells(const SheetData& a, const SheetData& b, const std::string& name) {
  ASSERT_EQ(a.row_count(), b.row_count()) << name;
  ASSERT_EQ(a.col_count(), b.col_count()) << name;
  for (size_t r = 0; r < a.row_count(); ++r) EXPECT_EQ(a.row(r), b.row(r)) << name << " row " << r;
}

class SheetFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::make_temp_dir("kalvo-sheet-filter"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& file, const std::vector<SheetDef>& sheets) {
    const fs::path path = dir_ / file;
    test::write_zip(path, test::package({sheets, test::shared_strings_xml(kStrings), ""}));
    return path;
  }
  fs::path dir_;
};

// The sheets kept by their first rows are those whose whole sheet passes the test, with the
// cells of a whole read, for sheets written in order and out of it, held in memory or
// streamed, on one thread or several.
TEST_F(SheetFilterTest, FirstRowsDecideAsTheWholeSheetWould) {
  const std::string many_rows = [] {
    std::string out;
    for (int r = 4; r < 3000; ++r)
      out += row(r, text("A" + std::to_string(r), "Co_" + std::to_string(r)));
    return out;
  }();
  const fs::path path = write(
      "tables.xlsx",
      {
          {"Leia-me", test::sheet_xml(row(1, text("A1", "Notas")))},
          {"Co-Complexos", test::sheet_xml(kTitleRow + kHeaderRow + kItemRow + many_rows)},
          {"Todas", test::sheet_xml(row(1, text("A1", "Todas")) + row(2, s("A2", 7) + s("B2", 2)) +
                                    kItemRow + many_rows)},
          // Rows 2 and 3 come first, row 1 last: row 2 of the sheet is the header after all.
          {"Tarde", test::sheet_xml(kHeaderRow + kItemRow + many_rows + kTitleRow)},
          // In order up to row 4, then a cell of row 2 that replaces the header.
          {"Trocada", test::sheet_xml(kTitleRow + kHeaderRow + kItemRow + many_rows +
                                      row(2, text("A2", "Outra")))},
          // Written in order, but its header cell is given again further down.
          {"Repetida",
           test::sheet_xml(row(1, text("A1", "X")) + row(2, text("A2", "Outra")) + kItemRow +
                           many_rows + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c></row>")},
          // The same with the attributes spaced and in single quotes, as XML allows.
          {"Espacada",
           test::sheet_xml(row(1, text("A1", "X")) + row(2, text("A2", "Outra")) + kItemRow +
                           many_rows + "<row r = '2'><c r\n=\t'A2' t='s'><v>2</v></c></row>")},
          {"Curta", test::sheet_xml(row(2, s("A2", 2)))},
          {"Vazia", test::sheet_xml("")},
          {"Grafico", "", "chartsheet"},
          // Its first rows pass, then it cannot be read: left out, as a whole read leaves it.
          {"Partida", test::sheet_xml(kTitleRow + kHeaderRow + kItemRow + many_rows +
                                      "<row r=\"9000\"><c r=\"A9000\"><v>x</v></c></row>")},
      });

  Executor executor;
  const LoadedWorkbook whole = read_workbook(path.string(), executor);
  std::vector<std::string> expected;
  for (const auto& sheet : whole.sheets)
    if (code_header_in_row_2(sheet.data)) expected.push_back(sheet.name);
  ASSERT_EQ(expected, (std::vector<std::string>{"Co-Complexos", "Tarde", "Repetida", "Espacada"}));

  SheetFilter filter;
  filter.head_rows = 2;
  filter.by_head = code_header_in_row_2;
  xlsx::Limits in_memory, streamed, one_thread;
  streamed.max_in_memory_part = 0;
  one_thread.max_threads = 1;
  for (const xlsx::Limits* limits : {&in_memory, &streamed, &one_thread}) {
    const LoadedWorkbook kept = xlsx::read_workbook(path.string(), *limits, executor, &filter);
    ASSERT_EQ(names_of(kept), expected);
    for (const auto& sheet : kept.sheets)
      expect_same_cells(sheet.data, *whole.find(sheet.name), sheet.name);
  }
}

TEST_F(SheetFilterTest, SheetsKeptByNameAndTheOthersNotParsed) {
  const std::string table = test::sheet_xml(kTitleRow + kHeaderRow + kItemRow);
  const fs::path path = write("named.xlsx", {{"Co-Complexos", table},
                                             {"Partida", "<worksheet><sheetData><row>"},
                                             {"Grafico", "", "chartsheet"},
                                             {"Ss-Sistemas", table}});
  Executor executor;
  SheetFilter filter;
  filter.by_name = [](std::string_view name) { return name != "Co-Complexos"; };
  const LoadedWorkbook kept = read_workbook(path.string(), filter, executor);
  // A broken sheet that is kept is left out, as a whole read leaves it out.
  EXPECT_EQ(names_of(kept), (std::vector<std::string>{"Grafico", "Ss-Sistemas"}));
  expect_same_cells(*kept.find("Ss-Sistemas"), *read_workbook(path.string()).find("Ss-Sistemas"),
                    "Ss-Sistemas");

  // A sheet far beyond the cell limit costs nothing when it is not kept.
  xlsx::Limits few_cells;
  few_cells.max_cells = 4;
  filter.by_name = [](std::string_view name) { return name == "Grafico"; };
  EXPECT_EQ(names_of(xlsx::read_workbook(path.string(), few_cells, executor, &filter)),
            (std::vector<std::string>{"Grafico"}));

  // Nor when sheets are kept by their first rows: a sheet read before its decision counts only
  // once kept, and the cells of those kept still meet the limit.
  const std::string many_cells = [] {
    std::string out;
    for (int r = 3; r < 400; ++r) out += row(r, text("A" + std::to_string(r), "x"));
    return out;
  }();
  const fs::path by_head_path =
      write("by-head.xlsx", {{"Co-Complexos", table},
                             {"Todas", test::sheet_xml(row(1, text("A1", "Todas")) + many_cells)}});
  SheetFilter head_filter;
  head_filter.head_rows = 2;
  head_filter.by_head = code_header_in_row_2;
  xlsx::Limits few = few_cells;
  few.max_cells = 8;
  EXPECT_EQ(names_of(xlsx::read_workbook(by_head_path.string(), few, executor, &head_filter)),
            (std::vector<std::string>{"Co-Complexos"}));
  few.max_cells = 7;
  EXPECT_THROW(xlsx::read_workbook(by_head_path.string(), few, executor, &head_filter), AppError);
}

// The columns a SECClasS conversion reads past the first two rows, as these fixtures hold
// them: those headed "Código" or "Título" in row 2.
std::optional<std::vector<size_t>> code_and_title(const SheetData& first) {
  if (first.row_count() < 2) return std::nullopt;
  std::vector<size_t> out;
  const auto header = first.row(1);
  for (size_t c = 0; c < header.size(); ++c)
    if (header[c] == "Código" || header[c] == "Título") out.push_back(c);
  if (out.empty()) return std::nullopt;
  return out;
}

// Cells left out while sheets are read give the sheets that a whole read cut afterwards gives
// (their rectangles included), however their cells are written, held in memory or streamed,
// on one thread or several, and whenever the shared strings come in; left-out cells still
// count against the limit and still make a sheet unreadable.
TEST_F(SheetFilterTest, ColumnsLeftOutGiveTheWholeReadCutAfterwards) {
  auto items = [](int from, int to, const std::string& last_col) {
    std::string out;
    for (int r = from; r < to; ++r) {
      const std::string n = std::to_string(r);
      out += row(r, s("A" + n, 5) + text("B" + n, "t" + n) + "<c r=\"C" + n + "\"><v>" + n +
                        "</v></c>" + text(last_col + n, "nota " + n));
    }
    return out;
  };
  const std::string header_from_b = row(2, s("B2", 2) + s("C2", 3) + s("D2", 4));
  const fs::path path = write(
      "columns.xlsx",
      {
          {"Co-Complexos", test::sheet_xml(kTitleRow + kHeaderRow + items(3, 3000, "D"))},
          // Header from column B; a later cell in column A moves the corner, and the last row
          // holds only a cell left out.
          {"Desviada", test::sheet_xml(row(1, s("B1", 0)) + header_from_b + items(3, 2000, "E") +
                                       row(2500, text("A2500", "à esquerda")) +
                                       row(2600, text("F2600", "só fora")))},
          // A late row 2 moves the title column to D: read again with every column.
          {"Trocada", test::sheet_xml(kTitleRow + kHeaderRow + items(3, 2000, "D") +
                                      row(2, text("B2", "Outra") + s("D2", 3)))},
          // Row 1 comes last: the first rows are only known from the whole sheet.
          {"Tarde", test::sheet_xml(kHeaderRow + items(3, 2000, "D") + kTitleRow)},
          {"Sem-Cabecalho",
           test::sheet_xml(kTitleRow + row(2, text("A2", "x")) + items(3, 500, "D"))},
          // A cell left out names a shared string that is not there: unreadable, as whole.
          {"Partida",
           test::sheet_xml(kTitleRow + kHeaderRow + items(3, 1500, "D") +
                           "<row r=\"1600\"><c r=\"D1600\" t=\"s\"><v>99</v></c></row>")},
      });

  Executor executor;
  LoadedWorkbook expected = read_workbook(path.string(), executor);
  ASSERT_EQ(names_of(expected), (std::vector<std::string>{"Co-Complexos", "Desviada", "Trocada",
                                                          "Tarde", "Sem-Cabecalho"}));
  auto cut = [](SheetData& sheet) {
    if (const auto keep = code_and_title(sheet)) sheet.keep_columns(2, *keep);
  };
  for (auto& sheet : expected.sheets) cut(sheet.data);
  EXPECT_EQ(expected.find("Trocada")->cell(1, 3), "Título");

  SheetFilter by_name, by_head;
  by_name.by_name = [](std::string_view) { return true; };
  by_head.head_rows = 2;
  by_head.by_head = [](const SheetData&) { return true; };
  xlsx::Limits in_memory, streamed, one_thread;
  streamed.max_in_memory_part = 0;
  one_thread.max_threads = 1;
  for (SheetFilter* filter : {&by_name, &by_head}) {
    filter->columns = {2, code_and_title};
    for (const xlsx::Limits* limits : {&in_memory, &streamed, &one_thread}) {
      LoadedWorkbook kept = xlsx::read_workbook(path.string(), *limits, executor, filter);
      ASSERT_EQ(names_of(kept), names_of(expected));
      for (auto& sheet : kept.sheets) {
        const SheetData& want = *expected.find(sheet.name);
        // Sheets written in order lose those cells during the read once the shared strings
        // are in: on one thread, sheets kept by their first rows are read after them.
        if (filter == &by_head && limits == &one_thread && sheet.name != "Tarde" &&
            sheet.name != "Trocada") {
          EXPECT_EQ(sheet.data.stored_cell_count(), want.stored_cell_count()) << sheet.name;
        }
        cut(sheet.data);
        expect_same_cells(sheet.data, want, sheet.name);
        EXPECT_EQ(sheet.data.stored_cell_count(), want.stored_cell_count()) << sheet.name;
      }
    }
  }

  // Every cell read counts against the workbook's limit, kept or not: the read with columns
  // left out passes from the same limit on as the whole read.
  auto passes = [&](uint64_t limit, const SheetFilter* filter) {
    xlsx::Limits few = one_thread;
    few.max_cells = limit;
    try {
      xlsx::read_workbook(path.string(), few, executor, filter);
      return true;
    } catch (const AppError&) {
      return false;
    }
  };
  uint64_t low = 1, high = 1 << 16;  // the whole read fails at low and passes at high
  ASSERT_TRUE(passes(high, nullptr));
  while (high - low > 1) {
    const uint64_t mid = (low + high) / 2;
    (passes(mid, nullptr) ? high : low) = mid;
  }
  EXPECT_TRUE(passes(high, &by_head));
  EXPECT_FALSE(passes(high - 1, &by_head));
}

// Rewrites the CRC that the local header and the central directory record of `entry` declare.
void break_crc(const fs::path& path, const std::string& entry) {
  std::string bytes = test::read_file(path);
  int patched = 0;
  for (size_t i = 0; i + 46 < bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04") == 0 && bytes.compare(i + 30, entry.size(), entry) == 0) {
      bytes[i + 14] = static_cast<char>(bytes[i + 14] ^ 0x55);
      ++patched;
    } else if (bytes.compare(i, 4, "PK\x01\x02") == 0 &&
               bytes.compare(i + 46, entry.size(), entry) == 0) {
      bytes[i + 16] = static_cast<char>(bytes[i + 16] ^ 0x55);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << entry;
  test::write_file(path, bytes);
}

// A damaged entry fails the read whether its sheet is kept or not: a damaged file must not
// pass for a good one.
TEST_F(SheetFilterTest, DamagedEntriesOfSheetsNotKeptStillFail) {
  const std::string table = test::sheet_xml(kTitleRow + kHeaderRow + kItemRow);
  const fs::path path = write("damaged.xlsx", {{"Co-Complexos", table}, {"Todas", table}});
  break_crc(path, "xl/worksheets/sheet2.xml");
  Executor executor;
  SheetFilter by_name;
  by_name.by_name = [](std::string_view name) { return name == "Co-Complexos"; };
  SheetFilter by_head;
  by_head.head_rows = 2;
  by_head.by_head = [](const SheetData&) { return false; };
  xlsx::Limits in_memory, streamed;
  streamed.max_in_memory_part = 0;
  for (const SheetFilter* filter : {&by_name, &by_head}) {
    for (const xlsx::Limits* limits : {&in_memory, &streamed}) {
      try {
        xlsx::read_workbook(path.string(), *limits, executor, filter);
        ADD_FAILURE() << "read";
      } catch (const AppError& e) {
        EXPECT_EQ(e.detail().rfind("Zip error: part 'xl/worksheets/sheet2.xml'", 0), 0u)
            << e.detail();
      }
    }
  }
}

}  // namespace
}  // namespace kalvo
