#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace kalvo::updater {

// The functions of libarchive the package reader calls, taken from libarchive.so.13 when a
// package is installed (libarchive pulls in libxml2, ICU, nettle and the compressors; a
// process that never installs an update loads none of them). Only the headers are used at
// build time. The gzip layer is the package reader's own (zlib), so libarchive sees the bare tar.
struct ArchiveApi {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_format_tar) read_support_format_tar;
  decltype(&archive_read_open) read_open;
  decltype(&archive_read_next_header) read_next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_filetype) entry_filetype;
};

// Loaded once; throws UpdateError when libarchive cannot be loaded (a later call tries again).
const ArchiveApi& archive_api();

}  // namespace kalvo::updater
