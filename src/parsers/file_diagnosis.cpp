#include "parsers/file_diagnosis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "base/ascii.hpp"
#include "base/native_path.hpp"
#include "base/path_check.hpp"
#include "parsers/compound_file_probe.hpp"
#include "parsers/zip_directory.hpp"
#include "parsers/zip_package.hpp"

namespace kalvo::xlsx {
namespace {

// A content-types part is a few kilobytes; more is not read for a diagnosis.
constexpr uint64_t kMaxContentTypesBytes = 1 << 20;

FileDiagnosis io_failure(int errnum) {
  return {FileKind::Unreadable,
          fmt::format("O ficheiro não pode ser lido: {}", std::generic_category().message(errnum))};
}

// A main document, known by its content type (lower case) or its part name, and what it makes
// of the package.
struct MainDocument {
  std::string_view mark;
  FileKind kind;
  std::string_view what;
};
constexpr std::array kMainTypes = {
    MainDocument{"spreadsheetml.sheet.main+xml", FileKind::Xlsx, "livro Excel"},
    MainDocument{"spreadsheetml.template.main+xml", FileKind::Xlsx, "modelo de livro Excel"},
    MainDocument{"ms-excel.sheet.macroenabled.main+xml", FileKind::Xlsx, "livro Excel com macros"},
    MainDocument{"ms-excel.template.macroenabled.main+xml", FileKind::Xlsx,
                 "modelo de livro Excel com macros"},
    MainDocument{"ms-excel.addin.macroenabled.main+xml", FileKind::Xlsx, "suplemento Excel"},
    MainDocument{"ms-excel.sheet.binary.main", FileKind::NotAWorkbook,
                 "livro binário do Excel (.xlsb), não Office Open XML"},
    MainDocument{"presentationml.", FileKind::OtherOffice, "apresentação PowerPoint"},
    MainDocument{"ms-powerpoint.", FileKind::OtherOffice, "apresentação PowerPoint"},
    MainDocument{"wordprocessingml.", FileKind::OtherOffice, "documento Word"},
    MainDocument{"ms-word.", FileKind::OtherOffice, "documento Word"},
};

// Main parts by their usual names, for a package whose content types cannot be read.
constexpr std::array kMainParts = {
    MainDocument{"xl/workbook.xml", FileKind::Xlsx, "livro Excel"},
    MainDocument{"xl/workbook.bin", FileKind::NotAWorkbook,
                 "livro binário do Excel (.xlsb), não Office Open XML"},
    MainDocument{"ppt/presentation.xml", FileKind::OtherOffice, "apresentação PowerPoint"},
    MainDocument{"word/document.xml", FileKind::OtherOffice, "documento Word"},
};

// The package's [Content_Types].xml, lower case; none when it is absent or cannot be read.
std::optional<std::string> content_types(const std::string& path) {
  try {
    Archive archive = Archive::open(path);
    const int64_t part = archive.parts().find("[Content_Types].xml");
    if (part < 0) return std::nullopt;
    Limits limits;
    limits.max_part_bytes = kMaxContentTypesBytes;
    limits.max_total_bytes = kMaxContentTypesBytes;
    LoadControl control(kMaxContentTypesBytes);
    PartReader reader(archive, static_cast<uint64_t>(part), limits, control);
    std::string text;
    char chunk[16384];
    for (size_t n; (n = reader.read(chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    return ascii_lower(text);
  } catch (...) {
    // Damaged, encrypted or oversized: the part names still tell.
    return std::nullopt;
  }
}

FileDiagnosis diagnose_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  if (auto types = content_types(path)) {
    for (const auto& main : kMainTypes) {
      if (types->find(main.mark) != std::string::npos) {
        return {main.kind, fmt::format("pacote Office Open XML: {}", main.what)};
      }
    }
  }
  for (const auto& main : kMainParts) {
    for (const auto& entry : entries) {
      if (ascii_lower(entry.name) == main.mark) {
        return {main.kind, fmt::format("pacote Office Open XML: {} ({})", main.what, main.mark)};
      }
    }
  }
  return {FileKind::NotAWorkbook,
          fmt::format("arquivo zip de {} entradas, sem livro Excel", entries.size())};
}

// Stream names of the legacy Office formats, and what they make of the compound file.
FileDiagnosis diagnose_compound(std::FILE* f) {
  const std::vector<std::string> names = compound_file_entry_names(f);
  auto holds = [&](std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (holds("EncryptionInfo") && holds("EncryptedPackage")) {
    return {FileKind::Encrypted,
            "livro protegido por palavra-passe (ficheiro composto OLE com "
            "EncryptionInfo e EncryptedPackage)"};
  }
  if (holds("Workbook") || holds("Book")) {
    return {FileKind::Xls, "livro Excel 97–2003 (.xls, ficheiro composto OLE)"};
  }
  if (holds("WordDocument")) {
    return {FileKind::OtherOffice, "documento Word 97–2003 (.doc, ficheiro composto OLE)"};
  }
  if (holds("PowerPoint Document")) {
    return {FileKind::OtherOffice, "apresentação PowerPoint 97–2003 (.ppt, ficheiro composto OLE)"};
  }
  return {FileKind::NotAWorkbook, "ficheiro composto OLE sem livro Excel"};
}

}  // namespace

std::string_view file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::Xlsx:
      return "xlsx";
    case FileKind::Xls:
      return "xls";
    case FileKind::Encrypted:
      return "encrypted";
    case FileKind::OtherOffice:
      return "other_office";
    case FileKind::NotAWorkbook:
      return "not_a_workbook";
    case FileKind::Unreadable:
      break;
  }
  return "unreadable";
}

FileDiagnosis diagnose_file(const std::string& path) {
  if (path_has_nul(path)) return {FileKind::Unreadable, std::string(kPathWithNul)};
  std::error_code ec;
  const auto status = std::filesystem::status(native_path(path), ec);
  if (ec) return io_failure(ec.value());
  if (std::filesystem::is_directory(status)) return io_failure(EISDIR);
  // A device or a pipe is never read: its bytes may never end.
  if (!std::filesystem::is_regular_file(status)) {
    return {FileKind::NotAWorkbook, "não é um ficheiro comum"};
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_file(path, "rb"), std::fclose);
  if (!f) return io_failure(errno);
  unsigned char head[8] = {};
  const size_t n = std::fread(head, 1, sizeof head, f.get());
  if (n < sizeof head && std::ferror(f.get())) return io_failure(errno ? errno : EIO);
  if (n == 0) return {FileKind::NotAWorkbook, "ficheiro vazio"};
  if (n == sizeof head && std::memcmp(head, kCompoundFileMagic, sizeof head) == 0) {
    return diagnose_compound(f.get());
  }
  f.reset();

  ZipFile zip;
  int errnum = 0;
  if (!ZipFile::open(path, zip, errnum)) return io_failure(errnum);
  try {
    return diagnose_zip(path, read_central_directory(zip));
  } catch (const DirectoryError& e) {
    if (e.fault == DirectoryFault::Io) return io_failure(e.errnum);
    if (e.fault == DirectoryFault::NoEndRecord && std::memcmp(head, "PK\x03\x04", 4) != 0) {
      return {FileKind::NotAWorkbook, "nem pacote zip nem ficheiro composto OLE"};
    }
    return {FileKind::Unreadable, "pacote zip danificado ou cortado: o seu diretório não se lê"};
  }
}

}  // namespace kalvo::xlsx
