#include "base/native_path.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h before shellapi.h, which needs its types.
#include <shellapi.h>
#endif

namespace kalvo {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace

std::filesystem::path native_path(const std::string& utf8) {
  return std::filesystem::path(widen(utf8));
}

std::string utf8_path(const std::filesystem::path& path) { return narrow(path.native()); }

std::FILE* open_file(const std::string& utf8, const char* mode) {
  return ::_wfopen(widen(utf8).c_str(), widen(mode).c_str());
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

#else

std::filesystem::path native_path(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string utf8_path(const std::filesystem::path& path) { return path.string(); }

std::FILE* open_file(const std::string& utf8, const char* mode) {
  return std::fopen(utf8.c_str(), mode);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

#endif

}  // namespace kalvo
