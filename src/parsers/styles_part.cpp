// Which cell formats of the styles part show numbers as dates.
#include <unordered_map>

#include "parsers/cell_reference.hpp"
#include "parsers/number_format.hpp"
#include "parsers/xlsx_reader.hpp"

namespace kalvo::xlsx {

Styles read_styles(xml::Scanner& s) {
  std::unordered_map<uint32_t, bool> custom;  // numFmtId -> is a date
  std::vector<uint32_t> xf_formats;
  bool in_formats = false, in_xfs = false;
  for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
    if (e == xml::Event::End) {
      if (s.depth() == 2) in_formats = in_xfs = false;
      continue;
    }
    if (e != xml::Event::Start) continue;
    if (s.depth() == 2) {
      in_formats = s.local_name() == "numFmts";
      in_xfs = s.local_name() == "cellXfs";
    } else if (s.depth() == 3 && in_formats && s.local_name() == "numFmt") {
      uint32_t id;
      if (parse_u32(s.attr("numFmtId"), id)) custom[id] = is_date_format_code(s.attr("formatCode"));
    } else if (s.depth() == 3 && in_xfs && s.local_name() == "xf") {
      uint32_t id = 0;
      if (!parse_u32(s.attr("numFmtId"), id)) id = 0;
      xf_formats.push_back(id);
    }
  }
  Styles styles;
  styles.date_xf.reserve(xf_formats.size());
  for (uint32_t id : xf_formats) {
    auto it = custom.find(id);
    styles.date_xf.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
  }
  return styles;
}

}  // namespace kalvo::xlsx
