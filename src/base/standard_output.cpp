#include "base/standard_output.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/native_path.hpp"
#endif

#include "base/path_check.hpp"

namespace kalvo {

const char* standard_output_path() noexcept {
#if defined(__linux__)
  return "/proc/self/fd/1";
#elif defined(__unix__) || defined(__APPLE__)
  return "/dev/fd/1";
#else
  return "CON";
#endif
}

bool names_standard_output(const std::string& path) noexcept {
#if defined(__unix__) || defined(__APPLE__)
  if (path_has_nul(path)) return false;
  struct stat out, named;
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
#elif defined(_WIN32)
  if (path_has_nul(path)) return false;
  // The console names: written to the standard output, wherever it was sent.
  if (_stricmp(path.c_str(), "CON") == 0 || _stricmp(path.c_str(), "CONOUT$") == 0) return true;
  // The same file when the volume and the file index agree (standard output sent to a file).
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr || GetFileType(out) != FILE_TYPE_DISK)
    return false;
  const HANDLE named = CreateFileW(native_path(path).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
#else
  return false;
#endif
}

void use_binary_standard_output() noexcept {
#ifdef _WIN32
  (void)::_setmode(::_fileno(stdout), _O_BINARY);
  (void)::_setmode(::_fileno(stderr), _O_BINARY);
  // The texts are UTF-8 bytes: a console shows them right only in its UTF-8 code page.
  (void)::SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace kalvo
