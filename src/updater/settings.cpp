#include "updater/settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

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
#ifdef KALVO_UPDATER_TEST_SETTINGS
  apply_test_environment(s);
#endif
  return s;
}

std::string restart_executable(const Settings& settings) {
  return settings.install_dir + "/" + settings.executables.front();
}

}  // namespace kalvo::updater
