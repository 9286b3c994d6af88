// Installing an update on Windows: the MSI is what replaces the executables, run by msiexec in
// passive mode once the application has ended (a running executable cannot be replaced). This
// process starts a copy of velmo-kalvo.exe, beside the MSI, that waits for it to end, runs the
// installer and starts the application again.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/command_line_windows.hpp"
#include "base/log.hpp"
#include "base/native_path.hpp"
#include "updater/install.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater {
namespace fs = std::filesystem;
namespace {

spdlog::logger& updater_log() { return log::target("kalvo_lib::updater"); }

constexpr const wchar_t* kInstallerCopy = L"velmo-kalvo-install.exe";

std::string last_error_text() {
  return std::error_code(int(GetLastError()), std::system_category()).message();
}

[[noreturn]] void install_failed(const std::string& detail) {
  throw UpdateError("Instalação da atualização falhou: " + detail);
}

bool ends_with_msi(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".msi") == 0;
}

// An MSI is a compound file: its first eight bytes say so.
bool is_compound_file(const std::string& path) {
  static constexpr std::array<unsigned char, 8> kMagic = {0xD0, 0xCF, 0x11, 0xE0,
                                                          0xA1, 0xB1, 0x1A, 0xE1};
  std::ifstream in(native_path(path), std::ios::binary);
  std::array<unsigned char, 8> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  return in.gcount() == std::streamsize(head.size()) && head == kMagic;
}

bool start_process(const fs::path& exe, const std::vector<std::wstring>& arguments,
                   HANDLE* process = nullptr) {
  std::vector<std::wstring> all{exe.wstring()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::wstring line = windows_command_line(all);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return false;
  CloseHandle(info.hThread);
  if (process)
    *process = info.hProcess;
  else
    CloseHandle(info.hProcess);
  return true;
}

}  // namespace

std::string not_writable_text(const std::string& dir, const std::string& reason) {
  return "Não é possível guardar a atualização em " + dir + " (" + reason + ")";
}

std::string download_folder(const Settings& settings) {
  return settings.download_dir.empty() ? settings.install_dir : settings.download_dir;
}

void ensure_install_dir_writable(const Settings& settings) {
  if (settings.install_dir.empty())
    throw UpdateError("Instalação da atualização falhou: pasta de instalação desconhecida");
  const std::string folder = download_folder(settings);
  std::error_code ec;
  fs::create_directories(native_path(folder), ec);
  if (ec) throw UpdateError(not_writable_text(folder, ec.message()));
}

// A lock file held open for this process alone: a second install's open fails.
InstallLock::InstallLock(const std::string& dir) {
  const fs::path lock = native_path(dir) / L".install-lock";
  const int err = _wsopen_s(&fd_, lock.c_str(), _O_CREAT | _O_RDWR | _O_NOINHERIT, _SH_DENYRW,
                            _S_IREAD | _S_IWRITE);
  if (err == 0) return;
  fd_ = -1;
  if (err == EACCES) throw UpdateError("Já está a ser instalada uma atualização em " + dir);
}

InstallLock::~InstallLock() {
  if (fd_ >= 0) ::_close(fd_);
}

// What earlier updates left: downloads cut off midway and the MSIs already installed (one that
// an installer still reads cannot be removed, and stays).
void remove_stale_files(const Settings& settings) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(native_path(download_folder(settings)), ec)) {
    const std::string name = utf8_path(entry.path().filename());
    const bool download = name.rfind("." + std::string(kDownloadStem) + "-", 0) == 0;
    if (!entry.is_regular_file(ec) || !(download || ends_with_msi(name))) continue;
    if (fs::remove(entry.path(), ec))
      updater_log().info("removed {} left by an earlier update", utf8_path(entry.path()));
  }
}

void install_package(TempFile& package, const Release& release, const Settings& settings) {
  const std::string name = package_file_name(release.url);
  if (!ends_with_msi(name) || !is_compound_file(package.path()))
    throw UpdateError("Pacote de atualização inválido: '" + name + "' não é um pacote MSI");
  const fs::path folder = native_path(download_folder(settings));
  const fs::path msi = folder / native_path(name);
  if (!MoveFileExW(native_path(package.path()).c_str(), msi.c_str(), MOVEFILE_REPLACE_EXISTING))
    install_failed(utf8_path(msi) + ": " + last_error_text());
  package.keep();

  const fs::path application = native_path(restart_executable(settings));
  const fs::path installer = folder / kInstallerCopy;
  if (!CopyFileW(application.c_str(), installer.c_str(), FALSE))
    install_failed(utf8_path(installer) + ": " + last_error_text());
  if (!start_process(installer, {native_path(kInstallerArgument).wstring(), msi.wstring(),
                                 std::to_wstring(GetCurrentProcessId()), application.wstring()}))
    install_failed(utf8_path(installer) + ": " + last_error_text());
  updater_log().info("{} installs {} once this process has ended", utf8_path(installer),
                     utf8_path(msi));
}

int run_installer(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3) return 2;
  const fs::path msi = native_path(arguments[0]);
  DWORD application_pid = 0;
  try {
    application_pid = DWORD(std::stoul(arguments[1]));
  } catch (const std::exception&) {
    return 2;
  }
  const fs::path application = native_path(arguments[2]);
  if (HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, application_pid)) {
    WaitForSingleObject(running, 120'000);
    CloseHandle(running);
  }
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const fs::path msiexec = fs::path(std::wstring(system, n)) / L"msiexec.exe";
  DWORD status = 1;
  HANDLE process = nullptr;
  if (start_process(msiexec, {L"/i", msi.wstring(), L"/passive"}, &process)) {
    WaitForSingleObject(process, INFINITE);
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
  }
  // The new version, or the old one when the installer failed: the user gets the application
  // back either way.
  start_process(application, {});
  return int(status);
}

}  // namespace kalvo::updater
#endif
