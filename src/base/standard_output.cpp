#include "base/standard_output.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/path_check.hpp"

namespace kalvo {

const char* standard_output_path() noexcept {
#if defined(__linux__)
  return "/proc/self/fd/1";
#elif defined(__unix__) || defined(__APPLE__)
  return "/dev/fd/1";
#else
  return "CON";
#endif
}

bool names_standard_output(const std::string& path) noexcept {
#if defined(__unix__) || defined(__APPLE__)
  if (path_has_nul(path)) return false;
  struct stat out, named;
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
#else
  return false;
#endif
}

}  // namespace kalvo
