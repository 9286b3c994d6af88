#include "updater/settings.hpp"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/native_path.hpp"

namespace kalvo::updater {

#ifndef KALVO_UPDATE_HOST
#define KALVO_UPDATE_HOST ""
#endif
#ifndef KALVO_UPDATE_PUBKEY
#define KALVO_UPDATE_PUBKEY ""
#endif

#ifdef KALVO_UPDATER_TEST_SETTINGS
namespace {
// Test builds only (the CMake option KALVO_UPDATER_TEST_SETTINGS, never on in a release): a
// loopback endpoint, a throw-away key and a test CA from the environment, so that the hosts can
// be driven through a whole update.
void apply_test_environment(Settings& s) {
  auto take = [](const char* name, std::string& field) {
    if (const char* value = std::getenv(name); value && *value) field = value;
  };
  take("KALVO_TEST_UPDATE_ENDPOINT", s.endpoint);
  take("KALVO_TEST_UPDATE_PUBKEY", s.public_key);
  take("KALVO_TEST_UPDATE_CA_FILE", s.ca_file);
}
}  // namespace
#endif

#ifdef _WIN32
std::string running_executable_dir() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), DWORD(exe.size()));
    if (n == 0) return {};
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  return utf8_path(std::filesystem::path(exe).parent_path());
}

namespace {
// %LOCALAPPDATA%\Velmo Kalvo\updates: this user's, beside the browser profile.
std::string windows_download_dir() {
  PWSTR base = nullptr;
  std::filesystem::path dir;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)))
    dir = std::filesystem::path(base) / L"Velmo Kalvo" / L"updates";
  CoTaskMemFree(base);
  return dir.empty() ? std::string() : utf8_path(dir);
}
}  // namespace
#else
std::string running_executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}
#endif

Settings build_settings() {
  Settings s;
  std::string host = KALVO_UPDATE_HOST;
  if (!host.empty())
    s.endpoint = "https://" + host +
                 "/api/kalvo/v1/update/{{target}}/{{arch}}/{{current_version}}?channel=stable";
  s.public_key = KALVO_UPDATE_PUBKEY;
  s.install_dir = running_executable_dir();
#ifdef _WIN32
  // Installed by an MSI, which alone replaces the executables; the package is that MSI.
  s.target = "windows";
  s.executables = {"velmo-kalvo.exe", "kalvo.exe"};
  s.package_file_lists.clear();
  s.download_dir = windows_download_dir();
#endif
#if defined(__aarch64__)
  s.arch = "aarch64";
#endif
#ifdef KALVO_UPDATER_TEST_SETTINGS
  apply_test_environment(s);
#endif
  return s;
}

std::string restart_executable(const Settings& settings) {
  return utf8_path(native_path(settings.install_dir) / native_path(settings.executables.front()));
}

}  // namespace kalvo::updater
