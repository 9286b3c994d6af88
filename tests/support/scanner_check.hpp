#pragma once

// The XML scanner held to libxml2's verdict on one document, for the differential test and the
// scanner's fuzz target. Header-only: the fuzz targets use it too.

#include <string>

#include "parsers/xml_scanner.hpp"
#include "support/xml_check.hpp"

namespace kalvo::test {

// "" when the scanner reads the whole document (every attribute value and text decoded), else
// its message. `chunk` is the scanner's read size: small ones make tokens straddle its buffer.
inline std::string scanner_refusal(const std::string& doc, size_t chunk) {
  try {
    xml::MemorySource source(doc);
    xml::Scanner s(source, "part", chunk);
    std::string text;
    for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
      if (e == xml::Event::Start) {
        for (size_t i = 0; i < s.attr_count(); ++i) (void)s.attr_value(i);
      } else if (e == xml::Event::Text) {
        text.clear();
        s.append_text(text);
      }
    }
    return {};
  } catch (const xml::XmlError& e) {
    return e.what();
  }
}

// What the scanner refuses by choice, where libxml2 reads on.
inline bool deliberate_refusal(const std::string& why) {
  for (const char* chosen :
       {"document type declarations are refused", "unsupported encoding", "nested deeper than",
        "attributes on one element", "declared in a UTF-16 document",
        // libxml2 reads "1." with a warning, and takes standalone right after the encoding's
        // quote; the grammar wants a digit after the point and white space between the two.
        "version '1.' is not 1.x", "white space expected before 'standalone'"})
    if (why.find(chosen) != std::string::npos) return true;
  return false;
}

// How the two verdicts on `doc` differ: "" when both read it, both refuse it, or the scanner
// refuses it by choice.
struct Verdicts {
  std::string libxml2, scanner;  // "" when read
  bool agree() const {
    return libxml2.empty() == scanner.empty() || (libxml2.empty() && deliberate_refusal(scanner));
  }
};
inline Verdicts both_verdicts(const std::string& doc, size_t chunk) {
  Verdicts v{xml_wellformedness_error(doc, true), scanner_refusal(doc, chunk)};
  // libxml2 takes a NUL byte after the root element for the end of a document in memory; XML
  // allows none anywhere (in UTF-16 they are halves of characters).
  const bool utf16 = doc.size() >= 2 &&
                     (doc[0] == '\0' || doc[1] == '\0' || (doc[0] == '\xFF' && doc[1] == '\xFE') ||
                      (doc[0] == '\xFE' && doc[1] == '\xFF'));
  if (v.libxml2.empty() && !utf16 && doc.find('\0') != std::string::npos) v.libxml2 = "a NUL byte";
  return v;
}

}  // namespace kalvo::test
