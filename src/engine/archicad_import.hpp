#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/system_sheet.hpp"
#include "engine/tree.hpp"
#include "parsers/xml_scanner.hpp"

namespace kalvo {

// One item of an Archicad classification, in document order; `parent` is the ID of the item
// whose Children hold it, empty at the top level. Views valid during the call only.
struct ArchicadItem {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view parent;
  Availability availability = Availability::Unset;
};

// A block of the document that the import leaves out, and how much it holds: the element
// groups of a block beside the classification (PropertyDefinitionGroups holds groups), or how
// often an unknown element stood inside the system or an item.
struct NotImported {
  std::string element;  // "PropertyDefinitionGroups", "Item/Foo"
  uint64_t count = 0;
  bool block = true;  // beside the classification: count is the elements it holds
};

struct ArchicadImport {
  SystemSheet system;  // the metadata found; explicit_tree always set
  uint64_t items = 0;
  std::vector<NotImported> not_imported;
};

// An Excel cell holds at most this many characters, a sheet this many rows below its header.
inline constexpr size_t kMaxCellChars = 32767;
inline constexpr uint64_t kMaxImportItems = 1048575;

inline constexpr std::string_view kNotArchicadText =
    "Este ficheiro não é uma classificação do Archicad: ";

// Reads an Archicad classification document (BuildingInformation > Classification > System)
// as it streams in, handing each item to `item` as soon as its fields are known, so that no
// document is held whole. XML is read by the strict scanner: no DTD, only the predefined
// entities, nesting within its bound. Throws CommandError: kNotArchicadText and the reason for
// a document that is not such a classification (or not well-formed), or a text that no cell
// can hold.
ArchicadImport read_archicad_xml(xml::ByteSource& source, std::string_view name,
                                 const std::function<void(const ArchicadItem&)>& item);

// "Não importado: PropertyDefinitionGroups (21 grupos)", or in English.
std::string not_imported_text(const NotImported& block, bool english);

// A file read in chunks, for the scanner. Throws CommandError when it cannot be opened or read.
class FileByteSource final : public xml::ByteSource {
 public:
  explicit FileByteSource(const std::string& path);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;
  size_t read(char* dst, size_t capacity) override;

 private:
  std::FILE* file_;
  std::string path_;
};

}  // namespace kalvo
