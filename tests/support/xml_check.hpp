#pragma once

// Well-formedness as a conforming XML parser (libxml2) sees it, including the characters XML
// 1.0 allows, which pugixml does not check. Header-only: the fuzz targets use it too.

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

namespace kalvo::test {

// "" when `doc` is a well-formed document, else libxml2's first message ("Char 0xFFFF out of
// allowed range", …) with its line.
inline std::string xml_wellformedness_error(std::string_view doc) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return "libxml2 could not start";
  xmlDocPtr parsed =
      xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  std::string error;
  if (!parsed || !ctxt->wellFormed) {
    const xmlError* e = &ctxt->lastError;
    error = e->message ? std::string(e->message) : std::string("not well-formed");
    while (!error.empty() && error.back() == '\n') error.pop_back();
    error += " (line " + std::to_string(e->line) + ")";
  }
  if (parsed) xmlFreeDoc(parsed);
  xmlFreeParserCtxt(ctxt);
  return error;
}

}  // namespace kalvo::test
