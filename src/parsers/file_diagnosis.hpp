#pragma once

// What a file is, for a person whose file would not load: a legacy or password-protected
// workbook, another Office document, or no workbook at all. Reads only the file's container
// (the compound file's directory, the zip's directory and content types), never its sheets.

#include <string>
#include <string_view>

namespace kalvo::xlsx {

enum class FileKind {
  Xlsx,          // an Office Open XML workbook (the load may still find it damaged)
  Xls,           // an Excel 97–2003 workbook (OLE compound file)
  Encrypted,     // a password-protected workbook (OOXML inside an OLE compound file)
  OtherOffice,   // a Word or PowerPoint document, OOXML or legacy
  NotAWorkbook,  // anything else that could be read
  Unreadable,    // missing, a folder, not readable, or a zip package too damaged to tell
};

// The kind's JSON name: "xlsx", "xls", "encrypted", "other_office", "not_a_workbook",
// "unreadable".
std::string_view file_kind_name(FileKind kind);

struct FileDiagnosis {
  FileKind kind = FileKind::Unreadable;
  std::string detail;  // what was found, in Portuguese
};

FileDiagnosis diagnose_file(const std::string& path);

}  // namespace kalvo::xlsx
