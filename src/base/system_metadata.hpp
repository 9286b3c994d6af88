#pragma once

#include <cstdint>
#include <string>

namespace kalvo {

struct EditionDate {
  int32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  bool operator==(const EditionDate&) const = default;
};

// Identity of a classification system, written at the head of the XML document.
struct SystemMetadata {
  std::string name;
  std::string edition_version;
  EditionDate edition_date;
  std::string description;
  std::string source;
  bool operator==(const SystemMetadata&) const = default;
};

}  // namespace kalvo
