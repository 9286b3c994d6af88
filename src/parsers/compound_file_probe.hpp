#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kalvo::xlsx {

// The first eight bytes of an OLE compound file (legacy .xls, and the container Office puts a
// password-protected OOXML workbook in).
inline constexpr unsigned char kCompoundFileMagic[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};

// The names of the compound file's directory entries (storages and streams), in directory
// order; those that cannot be read are left out. Walks the file's directory, every chain cut
// at the number of sectors the file can hold, so a hostile file cannot loop it. Moves the
// file position.
std::vector<std::string> compound_file_entry_names(std::FILE* f);

// Whether the compound file open in `f` holds both the EncryptionInfo and EncryptedPackage
// streams, which is how Office stores a password-protected workbook. Moves the file position.
bool compound_file_holds_encrypted_package(std::FILE* f);

}  // namespace kalvo::xlsx
