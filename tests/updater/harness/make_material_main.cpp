// Makes, once per test run, the certificates and keys the updater tests take from
// KALVO_TEST_UPDATER_MATERIAL (the CTest fixture UpdaterMaterial): the names they ask for.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "updater/harness/tools.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using namespace kalvo::test::updater;
  ::unsetenv("KALVO_TEST_UPDATER_MATERIAL");  // made here, not taken from an earlier run
  try {
    namespace fs = std::filesystem;
    fs::path final_dir = argv[1];
    // Made beside the final folder and renamed into place, so that a test never sees half of it.
    fs::path staging = final_dir.string() + ".new";
    fs::remove_all(staging);
    fs::create_directories(staging);
    for (const char* name : {"trusted", "rogue"}) make_pki(staging.string(), name);
    for (const char* name : {"release", "other", "k"}) make_key_pair(staging.string(), name);
    fs::remove_all(final_dir);
    fs::rename(staging, final_dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
