#include <gtest/gtest.h>

#include "updater/update_error.hpp"
#include "updater/version.hpp"

namespace kalvo::updater {
namespace {

TEST(VersionOrder, ComparesBySemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"2.0.7", "2.0.6", 1},
      {"2.0.6", "2.0.6", 0},
      {"2.0.5", "2.0.6", -1},
      {"2.0.10", "2.0.9", 1},  // numbers, not text
      {"2.1", "2.0.9", 1},
      {"2.0", "2.0.0", 0},
      {"3.0.0-beta", "3.0.0", -1},
      {"3.0.0-beta.2", "3.0.0-beta.10", -1},
      {"3.0.0-1", "3.0.0-alpha", -1},
      {"3.0.0-alpha", "3.0.0-alpha.1", -1},
      {"2.0.6+build.5", "2.0.6", 0},
      {"10.0.0", "9.99.99", 1},
  };
  for (const auto& c : cases) {
    int got = compare_versions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(VersionOrder, RefusesWhatIsNotAVersion) {
  for (const char* bad :
       {"", "v2.0.7", "2.0.x", "2..0", "2.0.7-", "1.2.3.4.5", "2.0.7 ", "latest"}) {
    EXPECT_FALSE(is_valid_version(bad)) << bad;
    EXPECT_THROW(compare_versions(bad, "2.0.6"), UpdateError) << bad;
  }
}

}  // namespace
}  // namespace kalvo::updater
