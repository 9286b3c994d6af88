// velmo-kalvo.exe, the desktop application on Windows (GUI subsystem, no console): the browser
// host on a free loopback port with the interface in Microsoft Edge's application mode (a window
// of its own, with its own profile under %LOCALAPPDATA%\Velmo Kalvo), else in the default
// browser. It lives as long as its page: once the heartbeats stop, and no command or upload is
// under way, it removes its private folder and ends. It installs its own updates: the page's
// install leaves an installer waiting for this process to end (src/updater/install_windows),
// and the page's restart then ends it. `velmo-kalvo.exe FILE` opens that workbook on the page;
// a second start hands its files to the running one and brings its window forward
// (winapp/single_instance).
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "base/command_line_windows.hpp"
#include "base/native_path.hpp"
#include "server/browser_host.hpp"
#include "server/open_browser.hpp"
#include "updater/install.hpp"
#include "winapp/browser_window.hpp"
#include "winapp/single_instance.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kHeartbeatMs = 2000;
// Silence that ends the process: a few heartbeats missed; a hidden page's timers may be held to
// one a minute by the browser, so a page that said it is hidden gets longer.
constexpr auto kGoneAfter = 8s;
constexpr auto kGoneAfterHidden = 150s;
// A window that never loads the page (no browser, a browser that failed).
constexpr auto kFirstContactWithin = 90s;

void fail(const std::string& detail) {
  const std::wstring text = kalvo::native_path("Erro ao executar a aplicação: " + detail).wstring();
  MessageBoxW(nullptr, text.c_str(), L"Velmo Kalvo", MB_OK | MB_ICONERROR);
}

bool page_gone(const kalvo::server::PageActivity& a, Clock::time_point started) {
  if (a.busy > 0) return false;
  if (a.restart) return true;
  const auto now = Clock::now();
  if (!a.heard) return now - started > kFirstContactWithin;
  if (a.left) return true;
  return now - a.last > (a.hidden ? kGoneAfterHidden : kGoneAfter);
}

std::string absolute_path(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(kalvo::native_path(file), ec);
  return ec ? file : kalvo::utf8_path(full.lexically_normal());
}

}  // namespace

int main() {
  const std::vector<std::string> arguments = kalvo::windows_arguments();
  if (!arguments.empty() && arguments.front() == kalvo::updater::kInstallerArgument) {
    return kalvo::updater::run_installer({arguments.begin() + 1, arguments.end()});
  }
  std::vector<std::string> files;
  for (const std::string& file : arguments) files.push_back(absolute_path(file));
  kalvo::winapp::SingleInstance instance(files);
  if (instance.handed_over()) return 0;
  auto backend = kalvo::app::start_backend();
  kalvo::server::ServeOptions options;
  options.heartbeat_ms = kHeartbeatMs;
  options.self_update = true;
  options.names_files = true;
  options.system_pickers = true;
  std::optional<kalvo::server::BrowserHost> host;
  try {
    host.emplace(*backend.dispatcher, std::move(options));
  } catch (const std::exception& e) {
    fail(e.what());
    return 1;
  }
  // velmo-kalvo.exe FILE (Explorer's "Open with"): the page opens it once it has loaded.
  for (const std::string& file : files) host->name_file(file);
  // Later starts' files, until the application is ending.
  std::mutex ending_mutex;
  bool ending = false;
  instance.serve([&](const std::vector<std::string>& later) {
    std::lock_guard lock(ending_mutex);
    if (ending) return false;
    for (const std::string& file : later) host->name_file(file);
    return true;
  });
  std::thread server([&] { host->run(); });
  const auto started = Clock::now();
  const std::string url = host->url();
  if (!kalvo::winapp::open_app_window(url) && !kalvo::server::open_in_browser(url)) {
    fail("não foi possível abrir o navegador");
  }
  while (!page_gone(host->activity(), started)) std::this_thread::sleep_for(250ms);
  {
    std::lock_guard lock(ending_mutex);
    ending = true;
  }
  host->stop();
  server.join();
  host.reset();  // removes the private folder
  std::_Exit(0);
}
