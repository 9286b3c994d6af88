// The shared-strings table: every <si> item's text, one after another.
#include <fmt/format.h>

#include <cstring>

#include "parsers/part_elements.hpp"
#include "parsers/string_item.hpp"
#include "parsers/xlsx_reader.hpp"
#include "parsers/xml_plain_cursor.hpp"

namespace kalvo::xlsx {

void read_shared_strings(xml::Scanner& s, SharedStrings& out, const Limits& limits) {
  // The strings collect in `chunk`, each behind its length, and move to the table's text each
  // time it fills (between strings), so the text grows without being copied whole.
  constexpr size_t kChunk = size_t{256} << 10;
  std::string chunk;
  uint64_t base = out.text.size();  // where chunk starts in the text
  size_t complete = 0;              // end of the last whole string in chunk
  auto flush = [&] {
    chunk.resize(complete);  // text of a string left open is no string's
    out.text.append(chunk.data(), chunk.size());
    base += chunk.size();
    chunk.clear();
    complete = 0;
  };
  // The item just collected into `chunk` from item_start on is complete: behind its length.
  auto close_item = [&](size_t item_start) {
    if (out.count() >= limits.max_shared_strings)
      limit_exceeded(s, fmt::format("more than {} shared strings", limits.max_shared_strings));
    const size_t at = item_start - 1;
    char prefix[10];
    const size_t n = put_text_length(chunk.size() - item_start, prefix);
    if (n > 1) chunk.insert(at + 1, n - 1, '\0');
    std::memcpy(chunk.data() + at, prefix, n);
    if (base + chunk.size() > UINT32_MAX) limit_exceeded(s, "more than 4 GiB of shared strings");
    out.note(base + at);
    complete = chunk.size();
    if (chunk.size() >= kChunk) flush();
  };
  // Most items are `<si><t>text</t></si>`: the scanner's plain step takes them while the open
  // element is the table's root, and declines anything else for the events.
  std::string_view plain_text;
  const auto plain_item = [&](xml::PlainCursor& c) {
    std::string_view name, value, own;
    bool empty;
    if (!c.open("si")) return false;
    while (c.attribute(name, value)) {
    }
    if (!c.tag_end(empty)) return false;
    plain_text = {};
    if (empty) return true;
    c.text(own);  // the item's own text is no one's
    if (c.open("t")) {
      while (c.attribute(name, value)) {
      }
      if (!c.tag_end(empty) || (!empty && !(c.text(plain_text) && c.close()))) return false;
      c.text(own);
    }
    return c.close() && plain_text.size() <= limits.max_cell_text_bytes;
  };
  auto plain_items = [&] {
    if (!limits.plain_markup || s.open_name() != "sst") return;
    while (s.take_plain(plain_item)) {
      chunk.resize(complete);
      chunk.push_back('\0');
      const size_t item_start = chunk.size();
      chunk.append(plain_text.data(), plain_text.size());
      decode_escapes_from(chunk, item_start);
      close_item(item_start);
    }
  };
  ElementStack elements(Element::SharedStrings);
  if (s.open_depth() == 1) elements.resume_inside({Element::SharedStrings});  // a piece
  ItemText item(chunk, limits.max_cell_text_bytes, "a shared string");
  for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
    switch (e) {
      case xml::Event::Start: {
        const Element kind = elements.start(s);
        if (kind == Element::Item) {
          chunk.resize(complete);
          chunk.push_back('\0');  // room for the length of most strings
          item.begin();
        } else {
          item.start(kind);
          if (kind == Element::SharedStrings) plain_items();
        }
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
        close_item(item.item_start());
        plain_items();
        break;
      }
      case xml::Event::Eof:
        break;
    }
  }
  flush();
}

}  // namespace kalvo::xlsx
