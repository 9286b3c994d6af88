#pragma once

#include <cstdio>

namespace kalvo::xlsx {

// The first eight bytes of an OLE compound file (legacy .xls, and the container Office puts a
// password-protected OOXML workbook in).
inline constexpr unsigned char kCompoundFileMagic[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};

// Whether the compound file open in `f` holds both the EncryptionInfo and EncryptedPackage
// streams, which is how Office stores a password-protected workbook. Walks the file's
// directory, every chain cut at the number of sectors the file can hold, so a hostile file
// cannot loop it. Moves the file position.
bool compound_file_holds_encrypted_package(std::FILE* f);

}  // namespace kalvo::xlsx
