// The shared-strings table: every <si> item's text, one after another.
#include <fmt/format.h>

#include <cstring>

#include "parsers/part_elements.hpp"
#include "parsers/plain_markup.hpp"
#include "parsers/string_item.hpp"
#include "parsers/xlsx_reader.hpp"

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
  // Most items are `<si><t>text</t></si>`: taken straight from the scanner's checked bytes
  // while the open element is the table's root, stopping before anything else for the events.
  auto plain_items = [&] {
    const std::string_view bytes = limits.plain_markup ? s.plain_bytes() : std::string_view();
    if (bytes.empty() || s.open_name() != "sst") return;
    const char* p = bytes.data();
    const char* const limit = p + bytes.size();
    for (;;) {
      const char* q = plain::skip_space(p);
      if (!plain::at(q, "<si><t")) return;
      q += 6;
      constexpr char kPreserve[] = " xml:space=\"preserve\">";
      if (*q == ' ' && plain::at(q, kPreserve))
        q += sizeof kPreserve - 1;
      else if (*q == '>')
        ++q;
      else
        return;
      std::string_view text;
      if (!plain::text(q, text) || text.size() > limits.max_cell_text_bytes ||
          !plain::at(q, "</t></si>") || q + 9 > limit)
        return;
      p = q + 9;
      s.skip_plain(p);
      chunk.resize(complete);
      chunk.push_back('\0');
      const size_t item_start = chunk.size();
      chunk.append(text.data(), text.size());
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
