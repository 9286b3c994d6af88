// Bytes as one XML part for the scanner alone: it must read what libxml2 reads and refuse what
// libxml2 refuses (checks in tests/support/scanner_check.hpp). The first byte picks the
// scanner's read size, so that tokens straddle its buffer at every place.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/scanner_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = size_t{64} << (data[0] % 12);
  const std::string doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  const kalvo::test::Verdicts v = kalvo::test::both_verdicts(doc, chunk);
  if (!v.agree()) {
    std::fprintf(stderr, "libxml2: '%s', scanner: '%s'\n",
                 v.libxml2.empty() ? "well-formed" : v.libxml2.c_str(),
                 v.scanner.empty() ? "read it" : v.scanner.c_str());
    std::abort();
  }
  return 0;
}
