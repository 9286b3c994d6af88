#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "parsers/part_elements.hpp"
#include "parsers/xml_scanner.hpp"

namespace kalvo::xlsx {

// Refuses a part that passes one of the reader's limits: "Xml error: PART: WHAT".
[[noreturn]] void limit_exceeded(const xml::Scanner& s, const std::string& what);

// Appends the Text event's piece to `out`, refusing a text that grows past `max_bytes` from
// `from`; `what` names the text in the message ("a cell's text").
void append_limited(const xml::Scanner& s, std::string& out, size_t from, uint64_t max_bytes,
                    std::string_view what);

// Decodes the _xHHHH_ escapes of the text appended to `s` since `from`.
void decode_escapes_from(std::string& s, size_t from);

// Collects the text of one string item, the <si> of the shared strings or the <is> of an
// inline-string cell, into `out`: its <t>, or the <t> of each rich-text run, each decoded
// from its escapes. Phonetic runs (<rPh>) classify as Other and so add nothing.
class ItemText {
 public:
  ItemText(std::string& out, uint64_t max_bytes, std::string_view what)
      : out_(out), max_bytes_(max_bytes), what_(what) {}

  // At the item's Start: its text begins at the end of `out`.
  void begin() { item_start_ = out_.size(); }
  size_t item_start() const { return item_start_; }

  // The events inside the item, with the kind of the element they concern (Text events:
  // the kind of the open element).
  void start(Element kind) {
    if (kind == Element::Text) text_start_ = out_.size();
  }
  void text(Element open, const xml::Scanner& s) {
    if (open == Element::Text) append_limited(s, out_, item_start_, max_bytes_, what_);
  }
  void end(Element kind) {
    if (kind == Element::Text) decode_escapes_from(out_, text_start_);
  }

 private:
  std::string& out_;
  uint64_t max_bytes_;
  std::string_view what_;
  size_t item_start_ = 0;
  size_t text_start_ = 0;
};

}  // namespace kalvo::xlsx
