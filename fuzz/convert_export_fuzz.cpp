// A loaded workbook in text form through the three conversions, preview and export (checks in
// tests/support/hostile_checks.hpp).
#include <cstdio>
#include <cstdlib>

#include "support/hostile_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = kalvo::test::check_convert_and_export(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "check failed: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
