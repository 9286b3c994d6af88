// Inputs from outside the corpus: long texts in UTF-16 parts, macro sheets, files whose bytes
// never end, and zip packages whose central directory is damaged. Device nodes are made in
// the test's own folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"
#include "support/special_files.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

std::string failure_of(const fs::path& path) {
  try {
    xlsx::read_workbook(path.string(), {});
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::ExcelProcessing);
    return e.display();
  }
  ADD_FAILURE() << path << " was read";
  return {};
}

std::string utf16le(const std::u16string& s) {
  std::string out = "\xFF\xFE";
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// The transcoder once reported the end of the part whenever the scanner's buffer had fewer than
// eight bytes of room, which a text of 131,070 UTF-16 bytes or more brings about.
TEST(HostileReader, LongTextsInUtf16PartsLoadOnEveryPath) {
  // Lengths in characters around the old failure (65,530 characters worked, 65,535 did not),
  // up to just under the 1 MiB cell limit; with a character of two and one of four UTF-8
  // bytes, so that characters straddle the buffer's end.
  struct Case {
    size_t count;
    std::u16string unit;
    std::string unit_utf8;
  };
  const Case cases[] = {
      {65530, u"a", "a"},
      {65535, u"a", "a"},
      {70000, u"é", "\xC3\xA9"},
      {1000000, u"a", "a"},
      {200000, u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  xlsx::Limits in_memory;
  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  xlsx::Limits one_thread;
  one_thread.max_threads = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " characters");
    std::u16string text16;
    std::string text8;
    for (size_t i = 0; i < c.count; ++i) {
      text16 += c.unit;
      text8 += c.unit_utf8;
    }
    ASSERT_LT(text8.size(), size_t{1} << 20);
    PackageDef def;
    def.sheets.push_back(
        {"S", utf16le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet><sheetData>"
                      u"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                      u"<c r=\"B1\" t=\"inlineStr\"><is><t>" +
                      text16 + u"</t></is></c></row></sheetData></worksheet>")});
    def.shared_strings = utf16le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst><si><t>" +
                                 text16 + u"</t></si><si><t>after</t></si></sst>");
    const auto path = fixture("utf16-long.xlsx");
    write_zip(path, package(def));
    for (const auto* limits : {&in_memory, &streamed, &one_thread}) {
      LoadedWorkbook wb = xlsx::read_workbook(path.string(), *limits);
      ASSERT_EQ(wb.sheets.size(), 1u) << "the sheet was left out";
      EXPECT_TRUE(wb.sheets[0].data.cell(0, 0) == text8);
      EXPECT_TRUE(wb.sheets[0].data.cell(0, 1) == text8);
    }
  }
}

// A sheet behind any relationship but a worksheet's is listed without cells, even when its
// part holds cells.
TEST(HostileReader, SheetsThatAreNotWorksheetsHaveNoCells) {
  const std::string cells = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  PackageDef def;
  def.sheets = {
      {"Work", cells},
      {"Macro", cells, "xlMacrosheet"},
      {"IntlMacro", cells, "xlIntlMacrosheet"},
      {"Dialog", cells, "dialogsheet"},
      {"Chart", cells, "chartsheet"},
  };
  const auto path = fixture("macro-sheets.xlsx");
  write_zip(path, package(def));
  LoadedWorkbook wb = read_workbook(path.string());
  ASSERT_EQ(wb.sheets.size(), 5u);
  EXPECT_EQ(wb.find("Work")->cell(0, 0), "1");
  for (const char* name : {"Macro", "IntlMacro", "Dialog", "Chart"}) {
    ASSERT_NE(wb.find(name), nullptr) << name;
    EXPECT_EQ(wb.find(name)->row_count(), 0u) << name;
  }
}

// Only an ordinary file can be a package: devices and pipes are not read, so one whose bytes
// never end neither hangs nor fills memory.
TEST(HostileReader, FilesThatAreNotOrdinaryAreNoPackages) {
  const std::string not_zip =
      "Erro ao processar Excel: Zip error: invalid Zip archive: Could not find EOCD";
  const fs::path dir = test::make_temp_dir("kalvo-reader-nodes");
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(failure_of(fifo), not_zip);  // no writer: opening it would wait forever
  std::string skipped;
  for (const auto& device : {test::kZeroDevice, test::kUrandomDevice}) {
    const fs::path node = dir / fs::path(device.like).filename();
    if (auto why = test::make_device(node, device); !why.empty()) {
      skipped = why;
      continue;
    }
    EXPECT_EQ(failure_of(node), not_zip) << device.like;
  }
  fs::remove_all(dir);
  if (!skipped.empty()) GTEST_SKIP() << "the FIFO was checked; " << skipped;
}

// A package whose central directory is cut off or damaged says so; the text for files that
// are no package at all stays theirs.
TEST(HostileReader, DamagedCentralDirectoryIsNamed) {
  const auto good = fixture("directory-good.xlsx");
  test::write_xlsx(good, {{"S", {{"a", 1}, {"b", 2}}, 0, 0}});
  const std::string bytes = test::read_file(good);
  const size_t eocd = bytes.rfind("PK\x05\x06");
  ASSERT_NE(eocd, std::string::npos);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  const size_t cd = u32(eocd + 16), cd_size = u32(eocd + 12);
  auto patched = [&](size_t at, std::string with) {
    std::string b = bytes;
    b.replace(at, with.size(), with);
    return b;
  };
  const std::string damaged =
      "Erro ao processar Excel: Zip error: damaged Zip archive: its central directory is "
      "missing or damaged (the file may be cut short)";
  const std::pair<const char*, std::string> cases[] = {
      {"directory record signature overwritten", patched(cd, "XXXX")},
      {"directory offset off by 7", patched(eocd + 16, std::string("\x07\x00\x00\x00", 4))},
      {"entry count wrong", patched(eocd + 10, std::string("\x63\x00", 2))},
      // Counts below what fills the directory's size would hide the entries after them.
      {"entry count one short",
       patched(eocd + 8, std::string{static_cast<char>(bytes[eocd + 10] - 1), '\0',
                                     static_cast<char>(bytes[eocd + 10] - 1), '\0'})},
      {"entry count zero", patched(eocd + 8, std::string(4, '\0'))},
      {"middle of the directory cut out",
       bytes.substr(0, cd + 10) + bytes.substr(cd + cd_size / 2)},
      {"cut before the end record", bytes.substr(0, eocd - 5)},
      {"cut where the directory starts", bytes.substr(0, cd)},
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
  };
  for (const auto& [what, content] : cases) {
    write_file(fixture("directory-damaged.xlsx"), content);
    EXPECT_EQ(failure_of(fixture("directory-damaged.xlsx")), damaged) << what;
  }
  write_file(fixture("directory-none.xlsx"), std::string(70000, 'x') + "no package");
  EXPECT_EQ(failure_of(fixture("directory-none.xlsx")),
            "Erro ao processar Excel: Zip error: invalid Zip archive: Could not find EOCD");
}

TEST(HostileReader, PathWithANulIsRefused) {
  const auto good = fixture("nul.xlsx");
  test::write_xlsx(good, {{"S", {{"a", 1}}, 0, 0}});
  EXPECT_EQ(failure_of(good.string() + std::string("\0.xlsx", 6)),
            "Erro ao processar Excel: I/O error: o caminho contém o carácter NUL (U+0000)");
}

}  // namespace
}  // namespace kalvo::test
