#include "parsers/compound_file_probe.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::xlsx {
namespace {

// The compound file header (MS-CFB 2.2): its size and the offsets of the fields read here.
constexpr size_t kHeaderBytes = 512;
constexpr size_t kSectorShiftAt = 30;     // 9 (512-byte sectors) or 12 (4096-byte sectors)
constexpr size_t kFatSectorCountAt = 44;  // number of FAT sectors
constexpr size_t kFirstDirectoryAt = 48;  // first sector of the directory chain
constexpr size_t kFirstDifatAt = 68;      // first sector of the DIFAT continuation chain
constexpr size_t kHeaderDifatAt = 76;     // the first FAT sector numbers, in the header
constexpr unsigned kHeaderDifatCount = 109;
// Sector numbers from this one up mark the end of a chain, free or special sectors.
constexpr uint32_t kFirstSpecialSector = 0xFFFFFFFA;

// A directory entry (MS-CFB 2.6): 128 bytes, its name in UTF-16LE with the terminating NUL
// counted in the length field.
constexpr uint32_t kDirectoryEntryBytes = 128;
constexpr size_t kNameLengthAt = 64;
constexpr unsigned kMaxNameBytes = 64;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The entry's name, its characters beyond ASCII as '?' (the names looked for are ASCII).
std::string entry_name(const unsigned char* entry) {
  const unsigned length = le16(entry + kNameLengthAt);
  std::string name;
  if (length < 2 || length > kMaxNameBytes) return name;
  for (unsigned i = 0; i + 2 < length; i += 2) {
    const unsigned ch = le16(entry + i);
    name += ch < 128 ? static_cast<char>(ch) : '?';
  }
  return name;
}

}  // namespace

std::vector<std::string> compound_file_entry_names(std::FILE* f) {
  std::vector<std::string> names;
  unsigned char header[kHeaderBytes];
  if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(header, 1, kHeaderBytes, f) != kHeaderBytes)
    return names;
  const unsigned shift = le16(header + kSectorShiftAt);
  if (shift != 9 && shift != 12) return names;
  const uint32_t sector_size = 1u << shift;
  if (std::fseek(f, 0, SEEK_END) != 0) return names;
  const long file_size = std::ftell(f);
  if (file_size <= 0) return names;
  const uint64_t max_sectors = static_cast<uint64_t>(file_size) / sector_size + 1;

  // Sector n follows the header, which takes one sector's place.
  std::vector<unsigned char> sector(sector_size);
  auto read_sector = [&](uint32_t n) {
    const uint64_t at = (static_cast<uint64_t>(n) + 1) * sector_size;
    if (at + sector_size > static_cast<uint64_t>(file_size) + sector_size) return false;
    if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0) return false;
    const size_t got = std::fread(sector.data(), 1, sector_size, f);
    std::memset(sector.data() + got, 0, sector_size - got);
    return got > 0;
  };

  // Sector numbers of the FAT, from the header's DIFAT and its continuation chain (whose last
  // number in each sector is the next DIFAT sector).
  const uint32_t numbers_per_sector = sector_size / 4;
  std::vector<uint32_t> fat_sectors;
  const uint64_t fat_wanted = std::min<uint64_t>(le32(header + kFatSectorCountAt), max_sectors);
  for (unsigned i = 0; i < kHeaderDifatCount && fat_sectors.size() < fat_wanted; ++i)
    fat_sectors.push_back(le32(header + kHeaderDifatAt + 4 * i));
  uint32_t difat = le32(header + kFirstDifatAt);
  for (uint64_t guard = 0; difat < kFirstSpecialSector && fat_sectors.size() < fat_wanted;
       ++guard) {
    if (guard > max_sectors || !read_sector(difat)) return names;
    const uint32_t per = numbers_per_sector - 1;
    for (uint32_t i = 0; i < per && fat_sectors.size() < fat_wanted; ++i)
      fat_sectors.push_back(le32(sector.data() + 4 * i));
    difat = le32(sector.data() + 4 * per);
  }
  auto next_in_chain = [&](uint32_t n, uint32_t& out) {
    if (n / numbers_per_sector >= fat_sectors.size()) return false;
    std::vector<unsigned char> saved = sector;
    const bool ok = read_sector(fat_sectors[n / numbers_per_sector]);
    if (ok) out = le32(sector.data() + 4 * (n % numbers_per_sector));
    sector = std::move(saved);
    return ok;
  };

  uint32_t dir = le32(header + kFirstDirectoryAt);
  for (uint64_t guard = 0; dir < kFirstSpecialSector; ++guard) {
    if (guard > max_sectors || !read_sector(dir)) break;
    for (uint32_t e = 0; e + kDirectoryEntryBytes <= sector_size; e += kDirectoryEntryBytes) {
      std::string name = entry_name(sector.data() + e);
      if (!name.empty()) names.push_back(std::move(name));
    }
    uint32_t next = 0;
    if (!next_in_chain(dir, next)) break;
    dir = next;
  }
  return names;
}

bool compound_file_holds_encrypted_package(std::FILE* f) {
  const std::vector<std::string> names = compound_file_entry_names(f);
  auto holds = [&](std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  return holds("EncryptionInfo") && holds("EncryptedPackage");
}

}  // namespace kalvo::xlsx
