// The private folder's system calls on Windows: under GetTempPath (the user's own
// %TEMP%, whose permissions admit that user alone), runs named by process id and creation
// time, liveness by OpenProcess.
#ifdef _WIN32
#include <windows.h>

#include <sodium.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/native_path.hpp"
#include "server/private_folder_platform.hpp"

namespace kalvo::server::platform {
namespace fs = std::filesystem;
namespace {

std::uint64_t creation_time_of(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

fs::path temp_base() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return fs::temp_directory_path();
  // The long form: a short 8.3 name (C:\Users\JOO~1) would not compare with paths the page
  // sends back once resolved.
  wchar_t long_form[32768];
  const DWORD m = GetLongPathNameW(buffer, long_form, 32768);
  return (m > 0 && m < 32768) ? fs::path(long_form) : fs::path(buffer);
}

fs::path make_temp_dir(const fs::path& parent, std::string_view stem) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6];
    randombytes_buf(bytes, sizeof bytes);
    std::wstring name(stem.begin(), stem.end());  // the stems are ASCII
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    for (unsigned char b : bytes) {
      name += kHex[b >> 4];
      name += kHex[b & 15];
    }
    const fs::path dir = parent / name;
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      throw std::system_error(static_cast<int>(error), std::system_category(),
                              "CreateDirectory " + utf8_path(dir));
    }
  }
  throw std::runtime_error("CreateDirectory: no free name in " + utf8_path(parent));
}

// "PID CREATION" (creation: the process's FILETIME).
std::string own_identity() {
  return std::to_string(GetCurrentProcessId()) + " " +
         std::to_string(creation_time_of(GetCurrentProcess()));
}

bool run_alive(const std::string& identity) {
  std::istringstream in(identity);
  unsigned long pid = 0;
  std::uint64_t created = 0;
  if (!(in >> pid >> created) || pid == 0) return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                       creation_time_of(process) == created;
  CloseHandle(process);
  return running;
}

bool own_plain_folder(const fs::path& dir) {
  // In the user's own %TEMP%, whose folders are that user's; a junction or link is not
  // followed into.
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace kalvo::server::platform
#endif
