#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kalvo::xlsx {

// An open zip file read at explicit offsets. Not shared between threads.
class ZipFile {
 public:
  // Opens the file at the UTF-8 path; false with the errno in `error` when it cannot.
  static bool open(const std::string& path, ZipFile& out, int& error);
  ZipFile() = default;
  ZipFile(ZipFile&& o) noexcept;
  ZipFile& operator=(ZipFile&& o) noexcept;
  ~ZipFile();

  uint64_t size() const { return size_; }
  // Reads `n` bytes at `offset`; false (errno kept) when the file has fewer or the read fails.
  bool read_at(uint64_t offset, void* dst, size_t n) const;

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

// One entry of the central directory, its sizes and offset resolved from the Zip64 fields.
struct ZipEntry {
  std::string name;  // UTF-8 (names not flagged UTF-8 that are not valid UTF-8 read as CP437)
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_header_offset = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  // Traditional or strong encryption (flag bit 0), or WinZip AES (method 99).
  bool encrypted() const { return (flags & 1u) || method == 99; }
};

// Why the central directory could not be read.
enum class DirectoryFault {
  NoEndRecord,  // no end-of-central-directory record: no zip at all, or one cut short
  Damaged,      // an end record, but the directory it points to does not hold together
  MultiDisk,    // a split archive
  Io,           // reading failed (errno)
};

struct DirectoryError {
  DirectoryFault fault;
  int errnum = 0;
};

// The entries of the central directory, in its order. Throws DirectoryError.
std::vector<ZipEntry> read_central_directory(const ZipFile& file);

}  // namespace kalvo::xlsx
