#ifdef _WIN32
#include "base/command_line_windows.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/native_path.hpp"

namespace kalvo {
namespace {

std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::wstring windows_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& arg : arguments) line += (line.empty() ? L"" : L" ") + quoted(arg);
  return line;
}

std::vector<std::string> windows_arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 1; argv && i < count; ++i) out.push_back(utf8_path(std::filesystem::path(argv[i])));
  LocalFree(argv);
  return out;
}

}  // namespace kalvo
#endif
