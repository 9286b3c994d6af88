#include "winapp/single_instance.hpp"

#include <windows.h>

#include <optional>
#include <thread>

#include "base/native_path.hpp"

namespace kalvo::winapp {
namespace {

// This user's pipe: pipe names are seen by every session, so the user's name is part of it.
std::wstring pipe_name() {
  wchar_t user[256];
  DWORD size = 256;
  if (!GetUserNameW(user, &size)) size = 1, user[0] = 0;
  return L"\\\\.\\pipe\\velmo-kalvo-" + std::wstring(user);
}

// The message: one line per file (UTF-8), then an empty line. The running application answers
// 'y' when it took them, 'n' when it is ending (this start then serves on its own).
bool send(const std::wstring& name, const std::vector<std::string>& files) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 5; ++attempt) {
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) break;
    WaitNamedPipeW(name.c_str(), 2000);
  }
  if (pipe == INVALID_HANDLE_VALUE) return false;
  std::string message;
  for (const auto& file : files) message += file + "\n";
  message += "\n";
  // The running one may take the foreground: this process, just started by the user, may give it.
  AllowSetForegroundWindow(ASFW_ANY);
  DWORD done = 0;
  char answer = 'n';
  const bool taken = WriteFile(pipe, message.data(), DWORD(message.size()), &done, nullptr) &&
                     ReadFile(pipe, &answer, 1, &done, nullptr) && done == 1 && answer == 'y';
  CloseHandle(pipe);
  return taken;
}

// The files of one message, or nullopt when it is cut off or too long.
std::optional<std::vector<std::string>> receive(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (bytes.size() < (1u << 20) && bytes != "\n" &&
         (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\n\n") != 0)) {
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return std::nullopt;
    bytes.append(buffer, got);
  }
  std::vector<std::string> files;
  for (size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) files.push_back(bytes.substr(start, end - start));
  return files;
}

// The application's window: Edge's app window shows the page's title.
BOOL CALLBACK bring_forward(HWND window, LPARAM) {
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  if (!IsWindowVisible(window) || std::wstring(title).rfind(L"Velmo Kalvo", 0) != 0) return TRUE;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  return FALSE;
}

}  // namespace

SingleInstance::SingleInstance(const std::vector<std::string>& files) {
  const std::wstring name = pipe_name();
  // Two starts at once: the one whose pipe is second hands over to the first. A running one
  // that is ending keeps its pipe until it has gone: then this start serves.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (send(name, files)) {
      handed_over_ = true;
      return;
    }
    HANDLE pipe = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      pipe_ = pipe;
      return;
    }
    Sleep(100);
  }
}

SingleInstance::~SingleInstance() {
  if (pipe_) CloseHandle(pipe_);
}

void SingleInstance::serve(std::function<bool(const std::vector<std::string>&)> on_start) {
  if (!pipe_) return;
  // Ends with the process, which never waits for it.
  std::thread([pipe = static_cast<HANDLE>(pipe_), on_start = std::move(on_start)] {
    for (;;) {
      if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        Sleep(100);
        continue;
      }
      const std::optional<std::vector<std::string>> files = receive(pipe);
      const bool taken = files && on_start(*files);
      DWORD written = 0;
      WriteFile(pipe, taken ? "y" : "n", 1, &written, nullptr);
      FlushFileBuffers(pipe);
      DisconnectNamedPipe(pipe);
      if (taken) EnumWindows(bring_forward, 0);
    }
  }).detach();
}

}  // namespace kalvo::winapp
