#include "parsers/zip_directory.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/native_path.hpp"
#include "base/utf8.hpp"

namespace kalvo::xlsx {
namespace {

// Record layouts (APPNOTE 4.3): signatures, fixed sizes and the offsets of the fields read.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kEndBytes = 22;
constexpr size_t kMaxCommentBytes = 65535;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kZip64LocatorBytes = 20;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr size_t kZip64EndBytes = 56;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEntryBytes = 46;
constexpr uint32_t kDirectorySignature = 0x05054b50;  // the directory's digital signature
constexpr size_t kSignatureBytes = 6;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUtf8NameFlag = 1u << 11;
constexpr uint16_t kAesMethod = 99;
constexpr uint16_t kAesExtraId = 0x9901;

// The 128 upper characters of code page 437, the zip format's encoding of names not flagged
// as UTF-8.
constexpr char16_t kCp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) {
  return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

[[noreturn]] void fail(DirectoryFault fault, int errnum = 0) {
  throw DirectoryError{fault, errnum};
}

std::string entry_name(const unsigned char* raw, size_t length, uint16_t flags) {
  std::string name(reinterpret_cast<const char*>(raw), length);
  if ((flags & kUtf8NameFlag) || text::is_valid_utf8(name.data(), name.size())) return name;
  std::string converted;
  for (unsigned char c : name) {
    if (c < 0x80)
      converted += static_cast<char>(c);
    else
      text::append_utf8(converted, kCp437Upper[c - 0x80]);
  }
  return converted;
}

// Where the directory is and how many entries it has, from the end record at `at` (and the
// Zip64 end record it may point to).
struct DirectoryPlace {
  uint64_t offset, size, entries;
};

DirectoryPlace place_of(const ZipFile& file, uint64_t at, const unsigned char* end) {
  const uint16_t disk = le16(end + 4), directory_disk = le16(end + 6);
  const uint64_t on_this_disk = le16(end + 8);
  DirectoryPlace p{le32(end + 16), le32(end + 12), le16(end + 10)};
  uint64_t limit = at;  // the directory ends before the record that points to it
  unsigned char locator[kZip64LocatorBytes];
  if (at >= kZip64LocatorBytes && file.read_at(at - kZip64LocatorBytes, locator, sizeof locator) &&
      le32(locator) == kZip64LocatorSignature) {
    const uint64_t zip64_at = le64(locator + 8);
    unsigned char record[kZip64EndBytes];
    if (zip64_at > at - kZip64LocatorBytes || !file.read_at(zip64_at, record, sizeof record) ||
        le32(record) != kZip64EndSignature)
      fail(DirectoryFault::Damaged);
    if (le32(record + 16) != 0 || le32(record + 20) != 0) fail(DirectoryFault::MultiDisk);
    if (le64(record + 24) != le64(record + 32)) fail(DirectoryFault::Damaged);
    p = {le64(record + 48), le64(record + 40), le64(record + 32)};
    limit = zip64_at;
  } else {
    if (disk != 0 || directory_disk != 0) fail(DirectoryFault::MultiDisk);
    if (on_this_disk != p.entries) fail(DirectoryFault::Damaged);
  }
  if (p.offset > limit || p.size > limit - p.offset) fail(DirectoryFault::Damaged);
  return p;
}

// The Zip64 extra field supplies, in this order, each of the values whose 32-bit field is
// all ones.
void apply_zip64_extra(const unsigned char* extra, size_t length, ZipEntry& e, bool size_wide,
                       bool compressed_wide, bool offset_wide) {
  for (size_t at = 0; at + 4 <= length;) {
    const uint16_t id = le16(extra + at), field = le16(extra + at + 2);
    if (at + 4 + field > length) fail(DirectoryFault::Damaged);
    if (id == kZip64ExtraId) {
      const unsigned char* v = extra + at + 4;
      size_t left = field;
      auto take = [&](uint64_t& out) {
        if (left < 8) fail(DirectoryFault::Damaged);
        out = le64(v);
        v += 8;
        left -= 8;
      };
      if (size_wide) take(e.size);
      if (compressed_wide) take(e.compressed_size);
      if (offset_wide) take(e.local_header_offset);
      return;
    }
    at += 4 + field;
  }
  if (size_wide || compressed_wide || offset_wide) fail(DirectoryFault::Damaged);
}

bool has_extra(const unsigned char* extra, size_t length, uint16_t wanted) {
  for (size_t at = 0; at + 4 <= length; at += 4 + le16(extra + at + 2))
    if (le16(extra + at) == wanted) return true;
  return false;
}

std::vector<ZipEntry> read_entries(const ZipFile& file, const DirectoryPlace& p) {
  std::vector<unsigned char> dir(static_cast<size_t>(p.size));
  if (!file.read_at(p.offset, dir.data(), dir.size())) fail(DirectoryFault::Damaged);
  std::vector<ZipEntry> entries;
  // Each entry takes at least its fixed part, so the count is bounded by the directory's size.
  if (p.entries > dir.size() / kEntryBytes) fail(DirectoryFault::Damaged);
  entries.reserve(static_cast<size_t>(p.entries));
  size_t at = 0;
  for (uint64_t i = 0; i < p.entries; ++i) {
    if (dir.size() - at < kEntryBytes) fail(DirectoryFault::Damaged);
    const unsigned char* r = dir.data() + at;
    if (le32(r) != kEntrySignature) fail(DirectoryFault::Damaged);
    const size_t name_length = le16(r + 28), extra_length = le16(r + 30),
                 comment_length = le16(r + 32);
    const size_t record = kEntryBytes + name_length + extra_length + comment_length;
    if (dir.size() - at < record) fail(DirectoryFault::Damaged);
    ZipEntry e;
    e.flags = le16(r + 8);
    e.method = le16(r + 10);
    e.crc = le32(r + 16);
    e.compressed_size = le32(r + 20);
    e.size = le32(r + 24);
    e.local_header_offset = le32(r + 42);
    e.name = entry_name(r + kEntryBytes, name_length, e.flags);
    // Method 99 is WinZip's AES encryption, described by an extra field of its own.
    if (e.method == kAesMethod &&
        !has_extra(r + kEntryBytes + name_length, extra_length, kAesExtraId))
      fail(DirectoryFault::Damaged);
    apply_zip64_extra(r + kEntryBytes + name_length, extra_length, e, e.size == 0xFFFFFFFF,
                      e.compressed_size == 0xFFFFFFFF, e.local_header_offset == 0xFFFFFFFF);
    entries.push_back(std::move(e));
    at += record;
  }
  // The records must fill the directory's declared size: a count that falls short would hide
  // the entries after it. Only the directory's digital signature record may follow them.
  if (at != dir.size()) {
    const size_t left = dir.size() - at;
    const unsigned char* r = dir.data() + at;
    if (left < kSignatureBytes || le32(r) != kDirectorySignature ||
        left != kSignatureBytes + le16(r + 4))
      fail(DirectoryFault::Damaged);
  }
  return entries;
}

}  // namespace

bool ZipFile::open(const std::string& path, ZipFile& out, int& error) {
  std::FILE* f = open_file(path, "rb");
  if (!f) {
    error = errno;
    return false;
  }
#ifdef _WIN32
  const bool sized = _fseeki64(f, 0, SEEK_END) == 0;
  const int64_t size = sized ? _ftelli64(f) : -1;
#else
  const bool sized = fseeko(f, 0, SEEK_END) == 0;
  const int64_t size = sized ? static_cast<int64_t>(ftello(f)) : -1;
#endif
  if (size < 0) {
    error = errno ? errno : EIO;
    std::fclose(f);
    return false;
  }
  out = ZipFile();
  out.file_ = f;
  out.size_ = static_cast<uint64_t>(size);
  return true;
}

ZipFile::ZipFile(ZipFile&& o) noexcept : file_(std::exchange(o.file_, nullptr)), size_(o.size_) {}

ZipFile& ZipFile::operator=(ZipFile&& o) noexcept {
  if (this != &o) {
    if (file_) std::fclose(file_);
    file_ = std::exchange(o.file_, nullptr);
    size_ = o.size_;
  }
  return *this;
}

ZipFile::~ZipFile() {
  if (file_) std::fclose(file_);
}

bool ZipFile::read_at(uint64_t offset, void* dst, size_t n) const {
  if (offset > size_ || n > size_ - offset) {
    errno = 0;
    return false;
  }
  if (n == 0) return true;
#ifdef _WIN32
  if (_fseeki64(file_, static_cast<int64_t>(offset), SEEK_SET) != 0) return false;
#else
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
  errno = 0;
  return std::fread(dst, 1, n, file_) == n;
}

std::vector<ZipEntry> read_central_directory(const ZipFile& file) {
  // The end record is in the last 22 + 65535 bytes (its comment is at most that long).
  const uint64_t tail_size = std::min<uint64_t>(file.size(), kEndBytes + kMaxCommentBytes);
  std::vector<unsigned char> tail(static_cast<size_t>(tail_size));
  const uint64_t tail_at = file.size() - tail_size;
  if (!file.read_at(tail_at, tail.data(), tail.size()))
    fail(DirectoryFault::Io, errno ? errno : EIO);
  // From the last candidate back: a signature inside a comment comes before the real record
  // only when the comment holds one, and the first whose directory reads is taken.
  bool found = false;
  DirectoryError last{DirectoryFault::Damaged};
  for (size_t i = tail.size() >= kEndBytes ? tail.size() - kEndBytes + 1 : 0; i-- > 0;) {
    if (le32(tail.data() + i) != kEndSignature) continue;
    found = true;
    try {
      return read_entries(file, place_of(file, tail_at + i, tail.data() + i));
    } catch (const DirectoryError& e) {
      last = e;
    }
  }
  if (!found) fail(DirectoryFault::NoEndRecord);
  throw last;
}

}  // namespace kalvo::xlsx
