#pragma once

// Well-formedness as a conforming XML parser (libxml2) sees it, including the characters XML
// 1.0 allows, which pugixml does not check. Header-only: the fuzz targets use it too.

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

namespace kalvo::test {

// "" when `doc` is a well-formed document, else libxml2's first message ("Char 0xFFFF out of
// allowed range", …) with its line. With `namespaces`, what the namespaces recommendation
// forbids counts too (an undeclared prefix, a name with two colons), but not libxml2's own
// judgement of a namespace name as a URI, which the recommendation leaves alone.
inline std::string xml_wellformedness_error(std::string_view doc, bool namespaces = false) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return "libxml2 could not start";
  struct NamespaceFault {
    std::string message;
    int line = 0;
  } ns;
  if (namespaces) {
    xmlSetStructuredErrorFunc(&ns, [](void* data, xmlErrorPtr e) {
      auto& fault = *static_cast<NamespaceFault*>(data);
      if (e->domain != XML_FROM_NAMESPACE || e->level < XML_ERR_ERROR ||
          e->code == XML_WAR_NS_URI || e->code == XML_WAR_NS_URI_RELATIVE || !fault.message.empty())
        return;
      fault.message = e->message ? e->message : "namespace error";
      fault.line = e->line;
    });
  }
  xmlDocPtr parsed =
      xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (namespaces) xmlSetStructuredErrorFunc(nullptr, nullptr);
  std::string error;
  int line = 0;
  if (!parsed || !ctxt->wellFormed) {
    const xmlError* e = &ctxt->lastError;
    error = e->message ? std::string(e->message) : std::string("not well-formed");
    line = e->line;
  } else if (!ns.message.empty()) {
    error = ns.message;
    line = ns.line;
  }
  if (!error.empty()) {
    while (!error.empty() && error.back() == '\n') error.pop_back();
    error += " (line " + std::to_string(line) + ")";
  }
  if (parsed) xmlFreeDoc(parsed);
  xmlFreeParserCtxt(ctxt);
  return error;
}

}  // namespace kalvo::test
