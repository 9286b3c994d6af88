#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "parsers/xml_scanner.hpp"

namespace kalvo::xlsx {

// What an element of a worksheet or shared-strings part means, decided by its name and the
// kind of its parent. Items are the strings: an <si> of the shared strings, an <is> of an
// inline-string cell; their text is in <t>, directly or in rich-text runs <r>.
enum class Element : uint8_t {
  Other,  // nothing of ours, nor anything inside it
  Document,
  Worksheet,
  SheetData,
  Row,
  Cell,
  Value,
  SharedStrings,
  Item,
  Run,
  Text,
};

// The kind of an element named `local` whose parent is of kind `parent`. Under Document it
// is the part's root, of kind `root`.
constexpr Element classify(Element parent, std::string_view local, Element root) {
  switch (parent) {
    case Element::Document:
      return root;
    case Element::Worksheet:
      return local == "sheetData" ? Element::SheetData : Element::Other;
    case Element::SheetData:
      return local == "row" ? Element::Row : Element::Other;
    case Element::Row:
      return local == "c" ? Element::Cell : Element::Other;
    case Element::Cell:
      if (local == "v") return Element::Value;
      return local == "is" ? Element::Item : Element::Other;
    case Element::SharedStrings:
      return local == "si" ? Element::Item : Element::Other;
    case Element::Item:
      if (local == "t") return Element::Text;
      return local == "r" ? Element::Run : Element::Other;
    case Element::Run:
      return local == "t" ? Element::Text : Element::Other;
    default:
      return Element::Other;
  }
}

// The kinds of the open elements, by depth, for a part whose root is of kind `root`.
class ElementStack {
 public:
  explicit ElementStack(Element root) : root_(root) { kinds_[0] = Element::Document; }

  // For a piece of a part that resumes inside `open` (outermost first).
  void resume_inside(std::initializer_list<Element> open) {
    size_t d = 0;
    for (Element e : open) kinds_[++d] = e;
    open_ = kinds_[d];
  }
  // At a Start event: the new element's kind.
  Element start(const xml::Scanner& s) {
    const size_t d = s.depth();
    const Element parent = kinds_[d - 1];
    const Element kind =
        parent == Element::Other ? Element::Other : classify(parent, s.local_name(), root_);
    kinds_[d] = kind;
    open_ = kind;
    return kind;
  }
  // At an End event: the closed element's kind.
  Element end(const xml::Scanner& s) {
    const size_t d = s.depth();
    open_ = kinds_[d - 1];
    return kinds_[d];
  }
  // At a Text event: the kind of the element it stands in.
  Element open() const { return open_; }

 private:
  Element root_;
  Element open_ = Element::Document;
  std::array<Element, xml::kMaxDepth + 1> kinds_{};
};

}  // namespace kalvo::xlsx
