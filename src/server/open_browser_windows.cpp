// The default browser on Windows: the address handed to the shell's "open" verb.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/native_path.hpp"
#include "server/open_browser.hpp"

namespace kalvo::server {

bool open_in_browser(const std::string& url) {
  const std::wstring address = native_path(url).wstring();
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return rc > 32;
}

}  // namespace kalvo::server
#endif
