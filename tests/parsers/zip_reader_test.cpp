// The zip container as our reader meets it: packages written in the other ways the format
// allows load like the usual ones, and damaged entries are named with the reader's texts.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::Part;

// A one-sheet package whose only cell holds `text`; the sheet part may be named otherwise in
// the zip (`zip_name`) and in the workbook's relationships (`target`, relative to xl/).
std::vector<Part> one_cell_package(const std::string& text, const std::string& zip_name = "",
                                   const std::string& target = "") {
  test::PackageDef def;
  def.sheets.push_back({"S", test::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                             text + "</t></is></c></row>")});
  auto parts = test::package(def);
  for (auto& p : parts) {
    if (!zip_name.empty() && p.name == "xl/worksheets/sheet1.xml") p.name = zip_name;
    if (!target.empty() && p.name == "xl/_rels/workbook.xml.rels") {
      const std::string from = "worksheets/sheet1.xml";
      p.data.replace(p.data.find(from), from.size(), target);
    }
  }
  return parts;
}

void put32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

struct WriteOptions {
  bool stored = false;
  bool raw_names = false;  // names stored as given, not flagged UTF-8
};

void write_package(const fs::path& path, const std::vector<Part>& parts, const WriteOptions& o) {
  fs::remove(path);
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << err;
  for (const auto& p : parts) {
    zip_source_t* src = zip_source_buffer(z, p.data.data(), p.data.size(), 0);
    const zip_int64_t at =
        zip_file_add(z, p.name.c_str(), src, o.raw_names ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_UTF_8);
    ASSERT_GE(at, 0) << zip_strerror(z);
    if (o.stored) {
      ASSERT_EQ(zip_set_file_compression(z, at, ZIP_CM_STORE, 0), 0);
    }
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

std::string first_cell(const fs::path& path, const xlsx::Limits& limits = {}) {
  const LoadedWorkbook wb = xlsx::read_workbook(path.string(), limits);
  return wb.sheets.empty() ? "(no sheet)" : std::string(wb.sheets[0].data.cell(0, 0));
}

std::string failure_of(const fs::path& path, const xlsx::Limits& limits = {}) {
  try {
    xlsx::read_workbook(path.string(), limits);
  } catch (const AppError& e) {
    return e.detail();
  }
  return "(read)";
}

// Offsets of the central directory record of `part`, and of the end record, in `bytes`.
size_t directory_entry(const std::string& bytes, const std::string& part) {
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 1)) {
    const size_t length = static_cast<unsigned char>(bytes[at + 28]) |
                          (static_cast<unsigned char>(bytes[at + 29]) << 8);
    if (bytes.compare(at + 46, length, part) == 0) return at;
  }
  ADD_FAILURE() << part << " not in the directory";
  return 0;
}

TEST(ZipReader, PackagesWrittenOtherwiseLoadAlike) {
  const fs::path path = fixture("zip-variant.xlsx");
  write_package(path, one_cell_package("olá"), {true, false});
  EXPECT_EQ(first_cell(path), "olá") << "stored parts";
  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  EXPECT_EQ(first_cell(path, streamed), "olá") << "stored parts, streamed";

  // The comment is the end record's last field; libzip writes none that holds control bytes.
  write_package(path, one_cell_package("olá"), {});
  std::string with_comment = test::read_file(path);
  const std::string comment = "see PK\x05\x06 here";
  put16(with_comment, with_comment.size() - 2, static_cast<uint16_t>(comment.size()));
  test::write_file(path, with_comment + comment);
  EXPECT_EQ(first_cell(path), "olá") << "an archive comment holding an end-record signature";

  // "ü" as code page 437 writes it (0x81) in the zip, as UTF-8 in the relationships.
  write_package(path, one_cell_package("x", "xl/worksheets/f\x81.xml", "worksheets/f\xc3\xbc.xml"),
                {false, true});
  EXPECT_EQ(first_cell(path), "x") << "a part name in code page 437";
}

TEST(ZipReader, DirectoryClaimsBeyondTheFileFailOnlyWhenRead) {
  const fs::path path = fixture("zip-claims.xlsx");
  write_package(path, one_cell_package("v"), {});
  std::string bytes = test::read_file(path);
  const size_t sheet = directory_entry(bytes, "xl/worksheets/sheet1.xml");
  // A compressed size far beyond the file: the part is streamed and its data ends in time.
  std::string claims = bytes;
  put32(claims, sheet + 20, 100'000'000);
  test::write_file(path, claims);
  EXPECT_EQ(first_cell(path), "v");
}

TEST(ZipReader, DamagedEntriesAreNamed) {
  const fs::path good = fixture("zip-good.xlsx");
  write_package(good, one_cell_package(std::string(3000, 'a')), {});
  const std::string bytes = test::read_file(good);
  const size_t sheet = directory_entry(bytes, "xl/worksheets/sheet1.xml");
  const size_t end = bytes.rfind("PK\x05\x06");
  const uint32_t local = static_cast<uint32_t>(static_cast<unsigned char>(bytes[sheet + 42])) |
                         (static_cast<unsigned char>(bytes[sheet + 43]) << 8);
  const size_t name_length = static_cast<unsigned char>(bytes[local + 26]);
  const size_t data = local + 30 + name_length + static_cast<unsigned char>(bytes[local + 28]);
  auto patched = [&](auto&& patch) {
    std::string b = bytes;
    patch(b);
    return b;
  };
  const std::string part = "Zip error: part 'xl/worksheets/sheet1.xml': ";
  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  struct Case {
    const char* what;
    std::string content;
    xlsx::Limits limits;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"local header beyond the file",
       patched([&](std::string& b) { put32(b, sheet + 42, static_cast<uint32_t>(b.size() + 9)); }),
       {},
       part + "Invalid argument"},
      {"encrypted",
       patched([&](std::string& b) { b[sheet + 8] |= 1; }),
       {},
       part + "No password provided"},
      {"imploded",
       patched([&](std::string& b) { put16(b, sheet + 10, 6); }),
       {},
       part + "Compression method not supported"},
      {"AES without its extra field",
       patched([&](std::string& b) { put16(b, sheet + 10, 99); }),
       {},
       "Zip error: damaged Zip archive: its central directory is missing or damaged (the file "
       "may be cut short)"},
      {"on a second disk",
       patched([&](std::string& b) { put16(b, end + 4, 1); }),
       {},
       "Zip error: Multi-disk zip archives not supported"},
      {"wrong CRC, streamed", patched([&](std::string& b) { put32(b, sheet + 16, 7); }), streamed,
       part + "CRC error"},
      {"damaged deflate data, streamed", patched([&](std::string& b) {
         for (size_t i = data; i < data + 8; ++i) b[i] = '\xff';
       }),
       streamed, part + "Compressed data invalid"},
  };
  for (const auto& c : cases) {
    test::write_file(fixture("zip-damaged.xlsx"), c.content);
    EXPECT_EQ(failure_of(fixture("zip-damaged.xlsx"), c.limits), c.text) << c.what;
  }
}

}  // namespace
}  // namespace kalvo
