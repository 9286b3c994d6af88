// The shared-strings table: every <si> item's text, one after another.
#include <fmt/format.h>

#include "parsers/part_elements.hpp"
#include "parsers/string_item.hpp"
#include "parsers/xlsx_reader.hpp"

namespace kalvo::xlsx {

void read_shared_strings(xml::Scanner& s, SharedStrings& out, const Limits& limits) {
  // The strings collect in `chunk`, which moves to the table's text each time it fills
  // (between strings), so the text grows without being copied whole.
  constexpr size_t kChunk = size_t{256} << 10;
  PodBuffer<char>& text = out.text;
  std::string chunk;
  if (out.starts.empty()) out.starts.push_back(static_cast<uint32_t>(text.size()));
  uint64_t base = text.size();  // where chunk starts in text
  auto flush = [&] {
    text.append(chunk.data(), chunk.size());
    base += chunk.size();
    chunk.clear();
  };
  ElementStack elements(Element::SharedStrings);
  if (s.open_depth() == 1) elements.resume_inside({Element::SharedStrings});  // a piece
  ItemText item(chunk, limits.max_cell_text_bytes, "a shared string");
  for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
    switch (e) {
      case xml::Event::Start: {
        const Element kind = elements.start(s);
        if (kind == Element::Item)
          item.begin();
        else
          item.start(kind);
        break;
      }
      case xml::Event::Text:
        item.text(elements.open(), s);
        break;
      case xml::Event::End: {
        const Element kind = elements.end(s);
        if (kind != Element::Item) {
          item.end(kind);
          break;
        }
        if (out.count() >= limits.max_shared_strings)
          limit_exceeded(s, fmt::format("more than {} shared strings", limits.max_shared_strings));
        if (base + chunk.size() > UINT32_MAX)
          limit_exceeded(s, "more than 4 GiB of shared strings");
        out.starts.push_back(static_cast<uint32_t>(base + chunk.size()));
        if (chunk.size() >= kChunk) flush();
        break;
      }
      case xml::Event::Eof:
        break;
    }
  }
  chunk.resize(out.starts.back() - base);  // text of a string left open is no string's
  flush();
}

}  // namespace kalvo::xlsx
