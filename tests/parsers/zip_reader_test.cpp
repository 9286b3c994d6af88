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
void put64(std::string& bytes, size_t at, uint64_t v) {
  put32(bytes, at, static_cast<uint32_t>(v));
  put32(bytes, at + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t get16(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}
uint32_t get32(const std::string& bytes, size_t at) {
  return get16(bytes, at) | (get16(bytes, at + 2) << 16);
}
std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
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

  // A digital signature record closing the central directory, inside its declared size.
  write_package(path, one_cell_package("olá"), {});
  std::string signed_directory = test::read_file(path);
  const size_t end = signed_directory.rfind("PK\x05\x06");
  signed_directory.insert(end, std::string("PK\x05\x05\x03\x00sig", 9));
  put32(signed_directory, end + 9 + 12, get32(signed_directory, end + 9 + 12) + 9);
  test::write_file(path, signed_directory);
  EXPECT_EQ(first_cell(path), "olá") << "a directory closed by a digital signature record";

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
       part + "damaged Zip archive: its local header at byte " + std::to_string(bytes.size() + 9) +
           " lies past the end of the file (" + std::to_string(bytes.size()) + " bytes)"},
      {"local header cut short by the end",
       patched([&](std::string& b) { put32(b, sheet + 42, static_cast<uint32_t>(b.size() - 10)); }),
       {},
       part + "damaged Zip archive: its local header at byte " + std::to_string(bytes.size() - 10) +
           " is cut short by the end of the file (" + std::to_string(bytes.size()) + " bytes)"},
      {"name length past the end",
       patched([&](std::string& b) { put16(b, local + 26, 0xFFFF); }),
       {},
       part + "damaged Zip archive: its local header at byte " + std::to_string(local) +
           " gives a name and extra field of " +
           std::to_string(0xFFFF + static_cast<unsigned char>(bytes[local + 28])) +
           " bytes that run past the end of the file (" + std::to_string(bytes.size()) + " bytes)"},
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

// The package in `bytes` rewritten as Zip64 writes it: every entry's sizes and local header
// offset moved into a Zip64 extra field (put first among its extra fields), and a Zip64 end
// record with its locator before an end record whose fields all say "see Zip64".
std::string to_zip64(const std::string& bytes) {
  const size_t end = bytes.rfind("PK\x05\x06");
  const size_t directory = get32(bytes, end + 16), entries = get16(bytes, end + 10);
  std::string out = bytes.substr(0, directory);
  const size_t new_directory = out.size();
  for (size_t i = 0, at = directory; i < entries; ++i) {
    const size_t name = get16(bytes, at + 28), extra = get16(bytes, at + 30),
                 comment = get16(bytes, at + 32);
    std::string record = bytes.substr(at, 46);
    const std::string zip64 = le(1, 2) + le(24, 2) + le(get32(bytes, at + 24), 8) +
                              le(get32(bytes, at + 20), 8) + le(get32(bytes, at + 42), 8);
    put32(record, 20, 0xFFFFFFFF);
    put32(record, 24, 0xFFFFFFFF);
    put32(record, 42, 0xFFFFFFFF);
    put16(record, 30, static_cast<uint16_t>(extra + zip64.size()));
    out += record + bytes.substr(at + 46, name) + zip64 + bytes.substr(at + 46 + name, extra) +
           bytes.substr(at + 46 + name + extra, comment);
    at += 46 + name + extra + comment;
  }
  const size_t directory_size = out.size() - new_directory, record_at = out.size();
  out += "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(entries, 8) +
         le(entries, 8) + le(directory_size, 8) + le(new_directory, 8);
  out += "PK\x06\x07" + le(0, 4) + le(record_at, 8) + le(1, 4);
  out += "PK\x05\x06" + le(0, 4) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFF, 4) +
         le(0xFFFFFFFF, 4) + le(0, 2);
  return out;
}

// Zip64 packages load like the others, and every Zip64 record that does not hold together is
// named: the end record, its locator, the entries' extra fields and sizes beyond belief.
TEST(ZipReader, Zip64RecordsAreReadAndChecked) {
  const fs::path path = fixture("zip64.xlsx");
  write_package(path, one_cell_package(std::string(3000, 'z')), {});
  const std::string bytes = to_zip64(test::read_file(path));
  const size_t record = bytes.rfind("PK\x06\x06"), locator = bytes.rfind("PK\x06\x07");
  const size_t sheet = directory_entry(bytes, "xl/worksheets/sheet1.xml");
  const size_t extra = sheet + 46 + get16(bytes, sheet + 28);  // the Zip64 field, first
  const uint64_t size_of_file = bytes.size();
  ASSERT_EQ(get16(bytes, extra), 1u);
  test::write_file(path, bytes);
  EXPECT_EQ(first_cell(path), std::string(3000, 'z')) << "the Zip64 package itself";

  auto patched = [&](auto&& patch) {
    std::string b = bytes;
    patch(b);
    return b;
  };
  const std::string damaged =
      "Zip error: damaged Zip archive: its central directory is missing or damaged (the file "
      "may be cut short)";
  const std::string part = "Zip error: part 'xl/worksheets/sheet1.xml': ";
  const uint64_t far = uint64_t{1} << 63;
  const uint64_t sheet_size = get32(bytes, extra + 4);
  const std::string short_size = "Zip error: part 'xl/worksheets/sheet1.xml' inflates beyond the " +
                                 std::to_string(sheet_size - 1) + " bytes it declares";
  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  struct Case {
    const char* what;
    std::string content;
    std::string text;  // "" when the package loads
    xlsx::Limits limits = {};
  };
  const std::vector<Case> cases = {
      // The end record and its locator.
      {"Zip64 end record signature overwritten",
       patched([&](std::string& b) { b.replace(record, 4, "XXXX"); }), damaged},
      {"locator pointing past the end record",
       patched([&](std::string& b) { put64(b, locator + 8, locator + 1); }), damaged},
      {"locator pointing at 2^63", patched([&](std::string& b) { put64(b, locator + 8, far); }),
       damaged},
      {"entries on this disk and in all differ",
       patched([&](std::string& b) { put64(b, record + 24, get32(b, record + 32) + 1); }), damaged},
      {"entry count one short, the size covering all", patched([&](std::string& b) {
         put64(b, record + 24, get32(b, record + 32) - 1);
         put64(b, record + 32, get32(b, record + 32) - 1);
       }),
       damaged},
      {"entry count zero", patched([&](std::string& b) {
         put64(b, record + 24, 0);
         put64(b, record + 32, 0);
       }),
       damaged},
      {"entry count of 2^63", patched([&](std::string& b) {
         put64(b, record + 24, far);
         put64(b, record + 32, far);
       }),
       damaged},
      {"directory size beyond the file",
       patched([&](std::string& b) { put64(b, record + 40, size_of_file); }), damaged},
      {"directory offset 2^63", patched([&](std::string& b) { put64(b, record + 48, far); }),
       damaged},
      {"directory on a second disk", patched([&](std::string& b) { put32(b, record + 20, 1); }),
       "Zip error: Multi-disk zip archives not supported"},
      // The entries' extra fields.
      {"Zip64 extra field missing", patched([&](std::string& b) { put16(b, extra, 0x7777); }),
       damaged},
      {"Zip64 extra field too short for the wide fields",
       patched([&](std::string& b) { put16(b, extra + 2, 16); }), damaged},
      {"Zip64 extra field longer than the extra fields",
       patched([&](std::string& b) { put16(b, extra + 2, 0xFFF0); }), damaged},
      {"only the local header offset wide", patched([&](std::string& b) {
         // The 32-bit sizes back in place; the field keeps the offset alone, and a field of
         // another kind fills the room it leaves.
         put32(b, sheet + 24, get32(b, extra + 4));
         put32(b, sheet + 20, get32(b, extra + 12));
         b.replace(extra, 28,
                   le(1, 2) + le(8, 2) + b.substr(extra + 20, 8) + le(0x7777, 2) + le(12, 2) +
                       std::string(12, '\0'));
       }),
       ""},
      // Sizes and offsets beyond belief.
      {"local header offset 2^63", patched([&](std::string& b) { put64(b, extra + 20, far); }),
       part +
           "damaged Zip archive: its local header at byte 9223372036854775808 lies past the "
           "end of the file (" +
           std::to_string(size_of_file) + " bytes)"},
      {"size of 2^40", patched([&](std::string& b) { put64(b, extra + 4, uint64_t{1} << 40); }),
       "Zip error: part 'xl/worksheets/sheet1.xml' declares 1099511627776 bytes inflated, over "
       "the limit of 1073741824"},
      {"size one short", patched([&](std::string& b) { put64(b, extra + 4, sheet_size - 1); }),
       short_size},
      {"size one short, streamed",
       patched([&](std::string& b) { put64(b, extra + 4, sheet_size - 1); }), short_size, streamed},
      {"compressed size of 2^62: what the file holds is read",
       patched([&](std::string& b) { put64(b, extra + 12, uint64_t{1} << 62); }), ""},
  };
  for (const auto& c : cases) {
    test::write_file(fixture("zip64-case.xlsx"), c.content);
    if (c.text.empty())
      EXPECT_EQ(first_cell(fixture("zip64-case.xlsx"), c.limits), std::string(3000, 'z')) << c.what;
    else
      EXPECT_EQ(failure_of(fixture("zip64-case.xlsx"), c.limits), c.text) << c.what;
  }
}

}  // namespace
}  // namespace kalvo
