// The HTTPS client on Windows: WinHTTP, the system's own, so that certificates are checked
// against the Windows certificate store (with what an administrator added to it) and the
// system's proxy settings apply; nothing is shipped for it. Texts of the failures the updater
// tests meet are worded as libcurl words them on Linux.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/native_path.hpp"
#include "updater/https_client.hpp"

namespace kalvo::updater::https {
namespace {

struct CloseHandle {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, CloseHandle>;

std::wstring wide(const std::string& utf8) { return native_path(utf8).wstring(); }

std::string system_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "Operation too slow: nothing received in time";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Couldn't connect to server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Could not resolve host";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "SSL certificate problem: the server's certificate is not trusted";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "the redirect could not be followed";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "Protocol not supported";
    default:
      break;
  }
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::wstring text = n ? std::wstring(buf, n) : L"";
  LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return (text.empty() ? "WinHTTP error" : utf8_path(std::filesystem::path(text))) + " (" +
         std::to_string(code) + ")";
}

template <typename T>
void set_option(HINTERNET h, DWORD option, T value) {
  WinHttpSetOption(h, option, &value, sizeof value);
}

std::optional<uint64_t> content_length(HINTERNET request) {
  wchar_t value[32];
  DWORD size = sizeof value;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                           value, &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long long n = wcstoull(value, &end, 10);
  return end != value ? std::optional<uint64_t>(n) : std::nullopt;
}

}  // namespace

Outcome get(const std::string& url, const Settings& settings, std::chrono::seconds total_timeout,
            const Sink& sink) {
  Outcome out;
  auto failed = [&out](DWORD code) {
    out.error = system_text(code);
    return out;
  };
  const std::wstring wurl = wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      DWORD(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) return failed(GetLastError());
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
    out.error = "Protocol \"" + url.substr(0, url.find(':')) + "\" not supported";
    return out;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // The system's proxy (Windows 8.1 and later), else the one configured for WinHTTP.
  Handle session(WinHttpOpen(L"velmo-kalvo-updater", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session)
    session.reset(WinHttpOpen(L"velmo-kalvo-updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed(GetLastError());
  const int connect_ms = int(std::chrono::milliseconds(settings.connect_timeout).count());
  // No byte for the stall time ends the transfer (a trickle that keeps coming does not).
  const int stall_ms = int(std::chrono::milliseconds(settings.stall_timeout).count());
  WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);
  set_option(session.get(), WINHTTP_OPTION_REDIRECT_POLICY,
             DWORD(WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP));
  set_option(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS,
             DWORD(settings.max_redirects));
  Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return failed(GetLastError());
  Handle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
  if (!request) return failed(GetLastError());
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return failed(GetLastError());

  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  out.status = long(status);
  if (status >= 400) {
    out.error = "The requested URL returned error: " + std::to_string(status);
    return out;
  }
  auto stop = [&out](std::string reason) {
    out.error = std::move(reason);
    out.stopped_by_sink = !out.error.empty();
    return out;
  };
  if (sink.on_start)
    if (std::string reason = sink.on_start(content_length(request.get())); !reason.empty())
      return stop(reason);

  const auto deadline = std::chrono::steady_clock::now() + total_timeout;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), DWORD(buffer.size()), &got))
      return failed(GetLastError());
    if (got == 0) break;
    try {
      if (std::string reason = sink.on_data(std::string_view(buffer.data(), got)); !reason.empty())
        return stop(reason);
    } catch (const std::exception& e) {
      return stop(e.what());
    }
    if (total_timeout.count() > 0 && std::chrono::steady_clock::now() > deadline) {
      out.error = "Operation timed out after " + std::to_string(total_timeout.count()) + " seconds";
      return out;
    }
  }
  return out;
}

}  // namespace kalvo::updater::https
#endif
