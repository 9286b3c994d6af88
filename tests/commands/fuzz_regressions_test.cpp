// Replays what the fuzzers found (tests/regressions/<target>/) and their seed corpora
// (fuzz/corpus/<target>/) through the same checks the fuzz targets run, so every fixed finding
// stays fixed in an ordinary build.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/files.hpp"
#include "support/hostile_checks.hpp"
#include "support/paths.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename() != "README.md") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

using test::read_file;

template <typename Check>
void replay(const std::string& target, Check check) {
  size_t n = 0;
  for (const char* root : {"tests/regressions", "fuzz/corpus"}) {
    for (const auto& f : files_in(test::source_dir() / root / target)) {
      SCOPED_TRACE(f.string());
      EXPECT_EQ(check(read_file(f)), "");
      ++n;
    }
  }
  EXPECT_GT(n, 0u) << "no inputs for " << target;
}

TEST(FuzzRegressions, LoadAndInspect) { replay("load_inspect", test::check_load_and_inspect); }

TEST(FuzzRegressions, ConvertAndExport) {
  replay("convert_export", test::check_convert_and_export);
}

}  // namespace
}  // namespace kalvo
