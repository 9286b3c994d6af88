#pragma once

// Tiny hand-made workbook packages, for the constructs a workbook writer never produces.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.hpp"

namespace kalvo::test {

struct Part {
  std::string name;
  std::string data;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<Part>& parts) {
  std::filesystem::remove(path);
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << "zip_open " << err;
  for (const auto& p : parts) {
    zip_source_t* src = zip_source_buffer(z, p.data.data(), p.data.size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(z, p.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0)
        << zip_strerror(z);
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// An OLE compound file (one FAT sector, one directory sector) holding streams of these names.
inline std::string compound_file(const std::vector<std::string>& streams) {
  std::string f(512 * 3, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    f[at] = static_cast<char>(v & 0xFF);
    f[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const char magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  f.replace(0, 8, magic, 8);
  put16(24, 0x3E);
  put16(26, 3);
  put16(28, 0xFFFE);
  put16(30, 9);
  put16(32, 6);
  put32(44, 1);           // FAT sectors
  put32(48, 1);           // first directory sector
  put32(56, 4096);        // mini stream cutoff
  put32(60, 0xFFFFFFFE);  // no mini FAT
  put32(68, 0xFFFFFFFE);  // no DIFAT chain
  put32(76, 0);           // the FAT is sector 0
  for (int i = 1; i < 109; ++i) put32(76 + 4 * i, 0xFFFFFFFF);
  const size_t fat = 512, dir = 1024;
  for (int i = 0; i < 128; ++i) put32(fat + 4 * i, 0xFFFFFFFF);
  put32(fat, 0xFFFFFFFD);
  put32(fat + 4, 0xFFFFFFFE);
  std::vector<std::string> names = {"Root Entry"};
  names.insert(names.end(), streams.begin(), streams.end());
  for (size_t e = 0; e < names.size() && e < 4; ++e) {
    size_t at = dir + 128 * e;
    for (size_t i = 0; i < names[e].size(); ++i)
      put16(at + 2 * i, static_cast<unsigned char>(names[e][i]));
    put16(at + 64, static_cast<uint32_t>(2 * (names[e].size() + 1)));
    f[at + 66] = e == 0 ? 5 : 2;
  }
  return f;
}

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kRelTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// <worksheet><sheetData>inner</sheetData></worksheet>
inline std::string sheet_xml(const std::string& sheet_data) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMainNs +
         "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

struct SheetDef {
  SheetDef(std::string n, std::string x, std::string type = "worksheet", std::string st = "")
      : name(std::move(n)), xml(std::move(x)), rel_type(std::move(type)), state(std::move(st)) {}
  std::string name;
  std::string xml;  // the part's content; empty for a part left out of the package
  std::string rel_type;
  std::string state;  // "", "hidden", "veryHidden"
};

struct PackageDef {
  std::vector<SheetDef> sheets;
  std::string shared_strings;  // whole part, or empty for none
  std::string styles;          // whole part, or empty for none
};

// The usual layout: [Content_Types].xml, _rels/.rels, xl/workbook.xml and its relationships,
// xl/worksheets/sheetN.xml, and optionally xl/sharedStrings.xml and xl/styles.xml.
inline std::vector<Part> package(const PackageDef& def) {
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "</Types>";
  std::string root_rels = std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") +
                          "http://schemas.openxmlformats.org/package/2006/relationships" +
                          "\"><Relationship Id=\"rId1\" Type=\"" + kRelTypes +
                          "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  std::string workbook = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMainNs +
                         "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
  std::string rels = std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") +
                     "http://schemas.openxmlformats.org/package/2006/relationships" + "\">";
  std::vector<Part> parts;
  for (size_t i = 0; i < def.sheets.size(); ++i) {
    const auto& s = def.sheets[i];
    std::string id = "rId" + std::to_string(i + 10);
    std::string file = (s.rel_type == "chartsheet" ? "chartsheets/sheet" : "worksheets/sheet") +
                       std::to_string(i + 1) + ".xml";
    workbook += "<sheet name=\"" + s.name + "\" sheetId=\"" + std::to_string(i + 1) + "\"" +
                (s.state.empty() ? "" : " state=\"" + s.state + "\"") + " r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypes + s.rel_type + "\" Target=\"" +
            file + "\"/>";
    if (!s.xml.empty()) parts.push_back({"xl/" + file, s.xml});
  }
  workbook += "</sheets></workbook>";
  if (!def.shared_strings.empty()) {
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRelTypes +
            "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts.push_back({"xl/sharedStrings.xml", def.shared_strings});
  }
  if (!def.styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRelTypes +
            "styles\" Target=\"styles.xml\"/>";
    parts.push_back({"xl/styles.xml", def.styles});
  }
  rels += "</Relationships>";
  parts.insert(parts.begin(), {{"[Content_Types].xml", types},
                               {"_rels/.rels", root_rels},
                               {"xl/workbook.xml", workbook},
                               {"xl/_rels/workbook.xml.rels", rels}});
  return parts;
}

inline std::string shared_strings_xml(const std::vector<std::string>& items) {
  std::string s = std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs + "\">";
  for (const auto& i : items) s += "<si>" + i + "</si>";
  return s + "</sst>";
}

// Rewrites the uncompressed size that the local header and the central directory record of
// `entry` declare, so that the entry claims what it does not hold.
inline void patch_declared_size(const std::filesystem::path& path, const std::string& entry,
                                uint32_t size) {
  std::string bytes = read_file(path);
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
  };
  int patched = 0;
  for (size_t i = 0; i + 46 < bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04") == 0 && bytes.compare(i + 30, entry.size(), entry) == 0 &&
        u16(i + 26) == entry.size()) {
      put32(i + 22);
      ++patched;
    } else if (bytes.compare(i, 4, "PK\x01\x02") == 0 &&
               bytes.compare(i + 46, entry.size(), entry) == 0 && u16(i + 28) == entry.size()) {
      put32(i + 24);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << "entry " << entry << " not found twice";
  write_file(path, bytes);
}

}  // namespace kalvo::test
