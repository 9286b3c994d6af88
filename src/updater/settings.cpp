#include "updater/settings.hpp"

#include <filesystem>
#include <system_error>

namespace kalvo::updater {

#ifndef KALVO_UPDATE_HOST
#define KALVO_UPDATE_HOST ""
#endif
#ifndef KALVO_UPDATE_PUBKEY
#define KALVO_UPDATE_PUBKEY ""
#endif

std::string running_executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

Settings build_settings() {
  Settings s;
  std::string host = KALVO_UPDATE_HOST;
  if (!host.empty())
    s.endpoint = "https://" + host +
                 "/api/kalvo/v1/update/{{target}}/{{arch}}/{{current_version}}?channel=stable";
  s.public_key = KALVO_UPDATE_PUBKEY;
  s.install_dir = running_executable_dir();
#if defined(__aarch64__)
  s.arch = "aarch64";
#endif
  return s;
}

std::string restart_executable(const Settings& settings) {
  return settings.install_dir + "/" + settings.executables.front();
}

}  // namespace kalvo::updater
