#pragma once

// The checks the fuzz targets run on every input, shared with the tests that replay their
// findings (tests/regressions/). Each returns "" when the input was handled soundly, otherwise
// what went wrong. Failures that are not the commands' own error texts (std::bad_alloc, a JSON
// type error, std::out_of_range) are not caught: they propagate to the caller.

#include <string>
#include <string_view>

namespace kalvo::test {

// The bytes as a workbook file: load_excel_file, then every inspection command on every sheet.
// The load succeeds or fails with the reader's error text; inspection agrees with the summaries.
std::string check_load_and_inspect(std::string_view file_bytes);

// A workbook in the text form of text_workbook.hpp: the three conversions with options from its
// option line, then preview and export of every kind. A failed validation empties the tree; the
// preview is the document cut after whole characters; the document is well-formed UTF-8 XML
// whose size the writer measures exactly; the exported file holds it.
std::string check_convert_and_export(std::string_view text_workbook);

}  // namespace kalvo::test
