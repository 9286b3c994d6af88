#include "updater/archive_api.hpp"

#include "updater/shared_library.hpp"

namespace kalvo::updater {
namespace {

ArchiveApi load_archive() {
  const SharedLibrary lib("libarchive.so.13", "Instalação da atualização falhou: ");
  return ArchiveApi{
      lib.function<decltype(&archive_read_new)>("archive_read_new"),
      lib.function<decltype(&archive_read_free)>("archive_read_free"),
      lib.function<decltype(&archive_read_support_format_tar)>("archive_read_support_format_tar"),
      lib.function<decltype(&archive_read_open)>("archive_read_open"),
      lib.function<decltype(&archive_read_next_header)>("archive_read_next_header"),
      lib.function<decltype(&archive_read_data)>("archive_read_data"),
      lib.function<decltype(&archive_error_string)>("archive_error_string"),
      lib.function<decltype(&archive_entry_pathname)>("archive_entry_pathname"),
      lib.function<decltype(&archive_entry_hardlink)>("archive_entry_hardlink"),
      lib.function<decltype(&archive_entry_filetype)>("archive_entry_filetype"),
  };
}

}  // namespace

const ArchiveApi& archive_api() {
  // Set once, read only after: the table of a library that is never unloaded.
  static const ArchiveApi api = load_archive();
  return api;
}

}  // namespace kalvo::updater
