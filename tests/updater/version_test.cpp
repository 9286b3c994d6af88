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
      {"2.1.0", "2.0.9", 1},
      {"3.0.0-beta", "3.0.0", -1},
      {"3.0.0-beta.2", "3.0.0-beta.10", -1},
      {"3.0.0-1", "3.0.0-alpha", -1},
      {"3.0.0-alpha", "3.0.0-alpha.1", -1},
      {"2.0.6+build.5", "2.0.6", 0},
      {"10.0.0", "9.99.99", 1},
      {"4294967295.0.0", "4294967294.9.9", 1},
      {"1.0.0-x-y-z.--", "1.0.0-x-y-z.-", 1},
  };
  for (const auto& c : cases) {
    int got = compare_versions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
  }
}

// MAJOR.MINOR.PATCH[-PRE][+BUILD] as semantic versioning writes it: exactly three numbers with
// no leading zeros, each fitting in 32 bits.
TEST(VersionOrder, RefusesWhatIsNotAVersion) {
  for (const char* good :
       {"0.0.0", "2.0.7", "10.20.30", "4294967295.4294967295.4294967295", "2.0.7-0", "2.0.7-rc.0",
        "2.0.7-0a", "2.0.7-rc.1+build.5", "2.0.7+001", "2.0.7+build-5", "1.0.0-x-y-z.--"}) {
    EXPECT_TRUE(is_valid_version(good)) << good;
    EXPECT_EQ(compare_versions(good, good), 0) << good;
  }
  for (const char* bad : {"",
                          "v2.0.7",
                          "2.0.x",
                          "2..0",
                          "2.0.7-",
                          "1.2.3.4.5",
                          "2.0.7 ",
                          " 2.0.7",
                          "2.0.7\n",
                          "latest",
                          "3",  // too few parts
                          "2.1",
                          "2.0.6.1",  // too many
                          "02.0.7",   // leading zeros
                          "2.00.7",
                          "2.0.07",
                          "2.0.7-01",  // in a numeric pre-release identifier
                          "2.0.7-rc.01",
                          "999999999999999999.0.0",  // does not fit
                          "4294967296.0.0",
                          "2.0.4294967296",
                          "18446744073709551616.0.0",
                          "-2.0.7",
                          "+2.0.7",
                          "2.0.7+",
                          "2.0.7-rc+",
                          "2.0.7-rc..1",
                          "2.0.7+b..1",
                          "2.0.7+b+c",
                          "2.0.7-é"}) {
    EXPECT_FALSE(is_valid_version(bad)) << bad;
    EXPECT_THROW(compare_versions(bad, "2.0.6"), UpdateError) << bad;
  }
}

}  // namespace
}  // namespace kalvo::updater
