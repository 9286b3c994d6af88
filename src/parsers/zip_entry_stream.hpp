#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "parsers/zip_directory.hpp"

namespace kalvo::xlsx {

// Why an entry's bytes could not be read, in the zip reader's words ("CRC error", ...).
struct EntryError {
  std::string text;
};

// Where the entry's data starts, read from its local header. Throws EntryError.
uint64_t entry_data_offset(const ZipFile& file, const ZipEntry& entry);

// Throws EntryError when the entry is encrypted or compressed other than stored or deflated.
void check_entry_readable(const ZipEntry& entry);

// The inflated bytes of one stored or deflated entry, in pieces; its CRC is checked when the
// data ends. The file must outlive the stream and not be read by anything else meanwhile.
class EntryStream {
 public:
  EntryStream(const ZipFile& file, const ZipEntry& entry);  // throws EntryError
  ~EntryStream();
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;

  // Up to `capacity` bytes, 0 once the data has ended. Throws EntryError.
  size_t read(char* dst, size_t capacity);

 private:
  size_t fill_input();

  struct Inflater;
  const ZipFile& file_;
  const uint32_t expected_crc_;
  uint32_t crc_ = 0;
  uint64_t next_input_;  // file offset of the compressed bytes not read yet
  uint64_t input_left_;
  std::vector<unsigned char> input_;
  std::unique_ptr<Inflater> inflater_;  // none for a stored entry
  bool ended_ = false;
};

}  // namespace kalvo::xlsx
