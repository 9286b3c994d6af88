#include "winapp/browser_window.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "base/command_line_windows.hpp"
#include "base/native_path.hpp"
#include "shell/app_identity.hpp"

namespace kalvo::winapp {
namespace fs = std::filesystem;
namespace {

std::optional<std::wstring> environment(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<fs::path> found;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) found = fs::path(path);
  CoTaskMemFree(path);
  return found;
}

// Edge where Windows registers it (App Paths), else where it installs itself.
std::optional<fs::path> find_edge() {
  wchar_t value[MAX_PATH * 2];
  DWORD size = sizeof value;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    size = sizeof value;
    if (RegGetValueW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
                     nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
      return fs::path(value);
    }
  }
  std::error_code ec;
  for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles}) {
    if (auto base = known_folder(id)) {
      fs::path edge = *base / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
      if (fs::is_regular_file(edge, ec)) return edge;
    }
  }
  return std::nullopt;
}

}  // namespace

bool open_app_window(const std::string& url) {
  std::optional<fs::path> browser;
  if (auto chosen = environment(L"VELMO_KALVO_BROWSER")) browser = fs::path(*chosen);
  if (!browser) browser = find_edge();
  if (!browser) return false;
  const fs::path profile = known_folder(FOLDERID_LocalAppData).value_or(fs::temp_directory_path()) /
                           L"Velmo Kalvo" / L"browser";
  std::error_code ec;
  fs::create_directories(profile, ec);
  const auto& window = shell::kMainWindow;
  const std::vector<std::wstring> args = {
      browser->wstring(),
      L"--app=" + native_path(url).wstring(),
      L"--user-data-dir=" + profile.wstring(),
      L"--window-size=" + std::to_wstring(window.width) + L"," + std::to_wstring(window.height),
      L"--no-first-run",
      L"--no-default-browser-check",
  };
  std::wstring command_line = windows_command_line(args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(browser->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace kalvo::winapp
